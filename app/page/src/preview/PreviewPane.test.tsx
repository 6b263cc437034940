// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultEditOptions, defaultResizeOptions } from '../options';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import type { EditOptions, EditPreviewResult, ResizeOptions, ScannedImage } from '../shell/types';
import { editResult, installLayout, picture, t } from '../workspace/testing/fixtures';
import { PreviewPane } from './PreviewPane';

let mock: MockBridge;
let restoreLayout: () => void;
let editReply: (args: Record<string, unknown>) => EditPreviewResult | Promise<EditPreviewResult>;

beforeEach(() => {
  vi.useFakeTimers();
  restoreLayout = installLayout(800, 600);
  editReply = () => editResult();
  mock = new MockBridge()
    .on('get_preview', (a) => ({ dataUrl: `data:image/jpeg;base64,${String(a.path)}`, srcWidth: 1000, srcHeight: 800, outWidth: 1000, outHeight: 800 }))
    .on('preview_edit', (a) => editReply(a));
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  restoreLayout();
  vi.useRealTimers();
});

interface HostApi {
  setEdit(e: EditOptions): void;
  setItem(i: ScannedImage | null): void;
  setOptions(o: ResizeOptions): void;
  edit(): EditOptions;
}

function host(initial: Partial<EditOptions> = {}, item: ScannedImage | null = picture(1)): HostApi {
  const api = {} as HostApi;
  function Host() {
    const [edit, setEdit] = useState<EditOptions>({ ...defaultEditOptions(), ...initial });
    const [it, setItem] = useState(item);
    const [options, setOptions] = useState(defaultResizeOptions());
    Object.assign(api, { setEdit, setItem, setOptions, edit: () => edit });
    return (
      <PreviewPane
        item={it}
        options={options}
        edit={edit}
        setEdit={setEdit}
        optionsValid={options.width > 0 || options.height > 0}
        refineVersion={0}
        t={t}
      />
    );
  }
  render(<Host />);
  return api;
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const view = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const editCalls = () => mock.callsOf('preview_edit');

describe('PreviewPane', () => {
  it('asks for the original at once and shows the pick text without a picture', async () => {
    const api = host();
    await advance(0);
    expect(mock.callsOf('get_preview')).toEqual([{ cmd: 'get_preview', args: { path: '/photos/p1.jpg', maxEdge: 2000 } }]);
    act(() => api.setItem(null));
    expect(screen.getByText('Select an image to preview it')).toBeInTheDocument();
  });

  it('folds a second of enhance slider movement into one request about 200 ms after the last', async () => {
    const api = host({ enhance: { ...defaultEditOptions().enhance, enabled: true } });
    view('Resized');
    await advance(500);
    expect(editCalls()).toHaveLength(1);
    for (let s = 51; s <= 60; s++) {
      const e = api.edit();
      act(() => api.setEdit({ ...e, enhance: { ...e.enhance, auto: { enabled: true, strength: s } } }));
      await advance(100);
    }
    expect(editCalls()).toHaveLength(1);
    await advance(99);
    expect(editCalls()).toHaveLength(1);
    await advance(1);
    expect(editCalls()).toHaveLength(2);
    expect((editCalls()[1].args.edit as EditOptions).enhance.auto.strength).toBe(60);
  });

  it('in the enhance view a settled enhance drag asks again for the output only; other changes ask for both', async () => {
    const api = host({ enhance: { ...defaultEditOptions().enhance, enabled: true } });
    view('Enhance');
    await advance(500);
    const enhanceOn = () => editCalls().map((c) => (c.args.edit as EditOptions).enhance.enabled);
    expect(enhanceOn().sort()).toEqual([false, true]);
    for (let s = 51; s <= 60; s++) {
      const e = api.edit();
      act(() => api.setEdit({ ...e, enhance: { ...e.enhance, auto: { enabled: true, strength: s } } }));
      await advance(100);
    }
    await advance(500);
    expect(enhanceOn()).toHaveLength(3);
    expect(enhanceOn()[2]).toBe(true);
    expect((editCalls()[2].args.edit as EditOptions).enhance.auto.strength).toBe(60);

    const e = api.edit();
    act(() => api.setEdit({ ...e, compress: { ...e.compress, targetBytes: 150_000 } }));
    await advance(500);
    expect(enhanceOn().slice(3).sort()).toEqual([false, true]);
    expect(editCalls().slice(3).map((c) => (c.args.edit as EditOptions).compress.targetBytes)).toEqual([150_000, 150_000]);
  });

  it('waits 350 ms without enhance and sends nothing when the view goes back to the original', async () => {
    host();
    await advance(0);
    view('Resized');
    await advance(300);
    view('Original');
    await advance(1000);
    expect(editCalls()).toHaveLength(0);
    view('Resized');
    await advance(349);
    expect(editCalls()).toHaveLength(0);
    await advance(1);
    expect(editCalls()).toHaveLength(1);
  });

  it('drops the reply for a picture that is no longer active', async () => {
    let release!: (r: EditPreviewResult) => void;
    editReply = () => new Promise((r) => (release = r));
    const api = host();
    view('Resized');
    await advance(350);
    act(() => api.setItem(picture(2)));
    release(editResult({ outWidth: 4321 }));
    await advance(0);
    expect(screen.queryByText(/4321/)).toBeNull();
  });

  it.each([
    [80_000, '(−20%)'],
    [150_000, '(+50%)'],
  ])('an output of %d bytes from 100 000 shows %s', async (bytes, text) => {
    editReply = () => editResult({ encodedBytes: bytes, qualityUsed: 85 });
    host();
    view('Resized');
    await advance(350);
    expect(screen.getByText(/^File:/).parentElement!.textContent).toContain(text);
    expect(screen.getByText(/JPEG quality 85/)).toBeInTheDocument();
  });

  it('shows no change in parentheses when the recorded size is 0', async () => {
    host({}, picture(1, { sizeBytes: 0 }));
    view('Resized');
    await advance(350);
    expect(screen.getByText(/^File:/).textContent).not.toContain('(');
  });

  it('keeps the last picture after a failed request but marks it stale and blanks its figures', async () => {
    const api = host();
    view('Resized');
    await advance(350);
    expect(screen.getByText('1200 × 960')).toBeInTheDocument();
    editReply = () => Promise.reject('Image too large: 30000×30000 (limit 200 MP)');
    const o = defaultResizeOptions();
    act(() => api.setOptions({ ...o, width: 900 }));
    await advance(350);
    expect(screen.queryByText('1200 × 960')).toBeNull();
    expect(screen.queryByText(/^File:/)).toBeNull();
    expect(document.querySelector('.pv-layer.is-stale')).not.toBeNull();
  });

  it('shows the invalid-size text and asks nothing when width and height are both 0', async () => {
    const api = host();
    act(() => api.setOptions({ ...defaultResizeOptions(), width: 0, height: 0 }));
    view('Compare');
    await advance(1000);
    expect(screen.getByText('Enter a width, a height, or both.')).toBeInTheDocument();
    expect(editCalls()).toHaveLength(0);
  });

  it('moves the view when tools are switched on', async () => {
    const api = host();
    await advance(0);
    view('Resized');
    const e = api.edit();
    act(() => api.setEdit({ ...e, crop: { ...e.crop, enabled: true } }));
    expect(screen.getByRole('tab', { name: 'Original' })).toHaveAttribute('aria-selected', 'true');
    view('Compare');
    const e2 = api.edit();
    act(() => api.setEdit({ ...e2, watermark: { ...e2.watermark, enabled: true } }));
    expect(screen.getByRole('tab', { name: 'Compare' })).toHaveAttribute('aria-selected', 'true');
  });

  it('shows the crop editor only for a picture with a known size', async () => {
    host({ crop: { ...defaultEditOptions().crop, enabled: true } }, picture(1, { width: 0, height: 0 }));
    await advance(0);
    expect(document.querySelector('[data-crop-editor]')).toBeNull();
    cleanup();
    host({ crop: { ...defaultEditOptions().crop, enabled: true } });
    await advance(0);
    expect(screen.getByRole('group', { name: /Crop frame/ })).toBeInTheDocument();
    expect(screen.getByText('1000 × 800', { selector: '.crop-size' })).toBeInTheDocument();
  });

  it('nudges the crop frame with the arrow keys and stores it as fractions', async () => {
    const api = host({ crop: { enabled: true, aspect: { kind: 'free' }, rect: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 } } });
    await advance(0);
    fireEvent.keyDown(screen.getByRole('group', { name: /Crop frame/ }), { key: 'ArrowRight' });
    expect(api.edit().crop.rect.x).toBeCloseTo(0.11);
    fireEvent.keyDown(screen.getByRole('group', { name: /Crop frame/ }), { key: 'ArrowDown', shiftKey: true });
    expect(api.edit().crop.rect.y).toBeCloseTo(0.101);
  });

  it('places the watermark box from the preview and stores a nudged custom centre', async () => {
    editReply = () => editResult({ wmBox: [0.7, 0.8, 0.2, 0.1] });
    const api = host({ watermark: { ...defaultEditOptions().watermark, enabled: true, text: { ...defaultEditOptions().watermark.text, content: 'QD' } } });
    view('Resized');
    await advance(350);
    const box = screen.getByRole('group', { name: /Watermark box/ });
    fireEvent.keyDown(box, { key: 'ArrowLeft' });
    const c = api.edit().watermark.place.custom!;
    expect(c[0]).toBeCloseTo(0.79);
    expect(c[1]).toBeCloseTo(0.85);
    // The next preview follows quickly after a placed mark.
    const before = editCalls().length;
    await advance(120);
    expect(editCalls()).toHaveLength(before + 1);
  });

  it('zooms with the wheel without letting the page scroll, and Fit resets it', async () => {
    host();
    await advance(0);
    const stage = document.querySelector('.pv-stage')!;
    const wheel = new WheelEvent('wheel', { deltaY: -100, cancelable: true, bubbles: true });
    act(() => void stage.dispatchEvent(wheel));
    expect(wheel.defaultPrevented).toBe(true);
    expect(screen.getByText('112%')).toBeInTheDocument();
    for (let i = 0; i < 30; i++) fireEvent.click(screen.getByRole('button', { name: 'Zoom in' }));
    expect(screen.getByText('800%')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Fit' }));
    expect(screen.getByText('100%')).toBeInTheDocument();
  });
});
