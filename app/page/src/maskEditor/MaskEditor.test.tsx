// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translatorFor } from '../i18n';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import type { OpDto, RefineOpenResult, StrokeOp } from '../shell/types';
import { MaskEditor } from './MaskEditor';

// Decoding needs a real canvas; the pixels do not matter here.
vi.mock('./decode', async (importOriginal) => {
  const real = await importOriginal<typeof import('./decode')>();
  return {
    ...real,
    decodeRgba: async (_url: string, w: number, h: number) => new Uint8ClampedArray(w * h * 4).fill(255),
  };
});

class FakeImageData {
  readonly data: Uint8ClampedArray;
  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.data = new Uint8ClampedArray(width * height * 4);
  }
}

const t = translatorFor('en');
const item = { path: '/photos/a.jpg', name: 'a.jpg' };
const PW = 1200;
const PH = 800;

function openReply(over: Partial<RefineOpenResult> = {}): RefineOpenResult {
  return { width: 2400, height: 1600, proxyW: PW, proxyH: PH, image: 'data:image/jpeg;base64,AA==', base: null, stale: false, ops: null, ...over };
}

let mock: MockBridge;
let onSaved: ReturnType<typeof vi.fn>;
let onClose: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.stubGlobal('ImageData', FakeImageData);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  // The canvas fills PW × PH screen pixels at the stage's top-left corner.
  vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockReturnValue({
    left: 0,
    top: 0,
    width: PW,
    height: PH,
    right: PW,
    bottom: PH,
    x: 0,
    y: 0,
    toJSON: () => ({}),
  });
  mock = new MockBridge();
  mock.on('refine_open', () => openReply());
  mock.on('refine_commit', () => ({ width: 2400, height: 1600, removedPct: 1.25, keptPct: 98.75 }));
  setBridge(mock);
  onSaved = vi.fn();
  onClose = vi.fn();
});

afterEach(() => {
  cleanup();
  setBridge(null);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function openEditor(props: Partial<Parameters<typeof MaskEditor>[0]> = {}) {
  render(<MaskEditor item={item} t={t} onSaved={onSaved} onClose={onClose} {...props} />);
  await screen.findByText(/Painting at|You are painting/);
  await act(async () => undefined);
}

function paint(points: [number, number][]) {
  const stage = screen.getByTestId('mask-stage');
  const [first, ...rest] = points;
  fireEvent.pointerDown(stage, { button: 0, pointerId: 1, clientX: first[0], clientY: first[1] });
  for (const [x, y] of rest) fireEvent.pointerMove(stage, { pointerId: 1, clientX: x, clientY: y });
  fireEvent.pointerUp(stage, { pointerId: 1 });
}

const key = (k: string, code: string, mods: Partial<KeyboardEventInit> = {}) =>
  act(() => {
    fireEvent.keyDown(window, { key: k, code, ...mods });
  });

describe('MaskEditor', () => {
  it('opens a picture without a mask: all kept, no starting-mask brush, V does nothing', async () => {
    await openEditor({ initialTool: 'restore' });
    expect(mock.callsOf('refine_open')[0].args).toEqual({ path: item.path, maxEdge: 3000 });
    expect(screen.getByText('Removed 0.0% · kept 100.0%')).toBeTruthy();
    expect(screen.queryByRole('radio', { name: 'Starting mask' })).toBeNull();
    key('อ', 'KeyV');
    expect(screen.getByRole('radio', { name: 'Restore' }).getAttribute('aria-checked')).toBe('true');
    key('ำ', 'KeyE'); // Thai layout, the E key
    expect(screen.getByRole('radio', { name: 'Erase' }).getAttribute('aria-checked')).toBe('true');
  });

  it('paints, shows unsaved work and saves the ops at full size', async () => {
    await openEditor();
    paint([
      [100, 100],
      [300, 120],
    ]);
    expect(screen.getByText(/Unsaved changes/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText(/Saved · Removed 1.3% · kept 98.8%/);
    const { args } = mock.callsOf('refine_commit')[0];
    const ops = args.ops as OpDto[];
    expect(args.cursor).toBe(1);
    // Proxy factor 0.5: sizes and points double on the way to the full picture.
    expect(ops).toEqual([{ op: 'stroke', mode: 'erase', size: 80, softness: 0.3, pts: [200, 200, 600, 240] }]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(/Unsaved changes/)).toBeNull();
  });

  it('is not dirty after undo and redo; Apply & close then closes without a commit', async () => {
    mock.on('refine_open', () =>
      openReply({ ops: { ops: [{ op: 'stroke', mode: 'erase', size: 40, softness: 0, pts: [400, 400] }], cursor: 1 } }),
    );
    await openEditor();
    key('z', 'KeyZ', { ctrlKey: true });
    expect(screen.getByText(/Unsaved changes/)).toBeTruthy();
    key('z', 'KeyZ', { ctrlKey: true, shiftKey: true });
    expect(screen.queryByText(/Unsaved changes/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Apply & close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(mock.callsOf('refine_commit')).toHaveLength(0);
  });

  it('a stroke that changes nothing does not make the editor dirty', async () => {
    mock.on('refine_open', () => openReply({ ops: { ops: [{ op: 'stroke', mode: 'erase', size: 400, softness: 0, pts: [1200, 800] }], cursor: 1 } }));
    await openEditor();
    paint([[600, 400]]); // inside the erased disc
    expect(screen.queryByText(/Unsaved changes/)).toBeNull();
  });

  it('Ctrl+S saves even when nothing changed', async () => {
    await openEditor();
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    key('s', 'KeyS', { ctrlKey: true });
    await screen.findByText(/Saved/);
    expect(mock.callsOf('refine_commit')[0].args).toEqual({ path: item.path, ops: [], cursor: 0 });
  });

  it('asks before discarding; Escape closes only the confirmation', async () => {
    await openEditor();
    paint([[50, 50]]);
    key('Escape', 'Escape');
    expect(screen.getByText('Discard your unsaved changes?')).toBeTruthy();
    key('Escape', 'Escape');
    expect(screen.queryByText('Discard your unsaved changes?')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    key('Escape', 'Escape');
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the work after a failed save and does not close on Apply & close', async () => {
    mock.on('refine_commit', () => Promise.reject('Cannot save the mask: disk full'));
    await openEditor();
    paint([[50, 50]]);
    fireEvent.click(screen.getByRole('button', { name: 'Apply & close' }));
    await screen.findByText('Could not save: Cannot save the mask: disk full');
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText(/Unsaved changes/)).toBeTruthy();
  });

  it('imports only after confirming, and keeps the strokes when the import fails', async () => {
    mock.on('shell:dialog.open', () => '/masks/wrong.png');
    mock.on('refine_import_mask', () => Promise.reject('Mask is 10×10 but the image is 2400×1600; they must be the same size'));
    await openEditor();
    paint([[50, 50]]);
    fireEvent.click(screen.getByRole('button', { name: 'Import Mask PNG…' }));
    expect(mock.callsOf('shell:dialog.open')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    await screen.findByText('Refine: Mask is 10×10 but the image is 2400×1600; they must be the same size');
    expect(mock.callsOf('shell:dialog.open')[0].args).toEqual({
      multiple: false,
      directory: false,
      title: 'Choose a Mask PNG',
      filters: [{ name: 'PNG', extensions: ['png'] }],
    });
    expect(screen.getByText(/Unsaved changes/)).toBeTruthy();
    expect(mock.callsOf('refine_open')).toHaveLength(1);
  });

  it('changes the brush size with the bracket keys and the initial slider position', async () => {
    await openEditor({ initialSizePct: 45 });
    expect(screen.getByText('26px')).toBeTruthy();
    key('ล', 'BracketRight');
    expect(screen.getByText('32px')).toBeTruthy();
    key('[', 'BracketLeft');
    expect(screen.getByText('27px')).toBeTruthy();
  });

  it('shows a failed open and refuses to save over the stored session', async () => {
    mock.on('refine_open', () => Promise.reject('Unsupported image format'));
    render(<MaskEditor item={item} t={t} onSaved={onSaved} onClose={onClose} />);
    await screen.findByText('Could not open the editor: Unsupported image format');
    key('s', 'KeyS', { ctrlKey: true });
    await act(async () => undefined);
    expect(mock.callsOf('refine_commit')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('offers the starting-mask brush when the session has a start mask', async () => {
    mock.on('refine_open', () => openReply({ base: 'data:image/png;base64,AA==' }));
    await openEditor();
    key('v', 'KeyV');
    expect(screen.getByRole('radio', { name: 'Starting mask' }).getAttribute('aria-checked')).toBe('true');
  });

  it('ignores saved ops of a stale session', async () => {
    const stroke: StrokeOp = { op: 'stroke', mode: 'erase', size: 40, softness: 0, pts: [400, 400] };
    mock.on('refine_open', () => openReply({ stale: true, ops: { ops: [stroke], cursor: 1 } }));
    await openEditor();
    expect(screen.getByText(/A mask saved for a different picture/)).toBeTruthy();
    expect(screen.getByText('Removed 0.0% · kept 100.0%')).toBeTruthy();
  });
});
