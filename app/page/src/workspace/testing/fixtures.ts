// Test helpers of the workspace components: pictures, a real English lookup
// and the layout facilities jsdom lacks.
import { translatorFor } from '../../i18n';
import type { EditPreviewResult, ScannedImage } from '../../shell/types';

export const t = translatorFor('en');

export function picture(i: number, over: Partial<ScannedImage> = {}): ScannedImage {
  return {
    path: `/photos/p${i}.jpg`,
    name: `p${i}.jpg`,
    width: 1000,
    height: 800,
    sizeBytes: 100_000,
    modified: 1_700_000_000,
    format: 'jpeg',
    ...over,
  };
}

export const pictures = (n: number) => Array.from({ length: n }, (_, i) => picture(i));

export function editResult(over: Partial<EditPreviewResult> = {}): EditPreviewResult {
  return {
    dataUrl: 'data:image/jpeg;base64,AAAA',
    srcWidth: 1000,
    srcHeight: 800,
    outWidth: 1200,
    outHeight: 960,
    originalBytes: 100_000,
    encodedBytes: 80_000,
    format: 'jpg',
    qualityUsed: null,
    targetMissed: false,
    wmBox: null,
    refineNote: null,
    autocenterNote: null,
    ...over,
  };
}

/** jsdom has no ResizeObserver; elements report the size given here. */
export function installLayout(width: number, height: number): () => void {
  const g = globalThis as unknown as { ResizeObserver?: unknown };
  const had = g.ResizeObserver;
  g.ResizeObserver = class {
    observe() {}
    disconnect() {}
  };
  const cw = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientWidth');
  const ch = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => width });
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => height });
  return () => {
    g.ResizeObserver = had;
    if (cw) Object.defineProperty(HTMLElement.prototype, 'clientWidth', cw);
    if (ch) Object.defineProperty(HTMLElement.prototype, 'clientHeight', ch);
  };
}
