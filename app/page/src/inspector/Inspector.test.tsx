// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultAcc, defaultEditOptions, defaultResizeOptions, type AccFlags } from '../options';
import { setBridge } from '../shell/bridge';
import { MockBridge } from '../shell/mockBridge';
import type { EditOptions, NamePreview, ResizeOptions, ScannedImage } from '../shell/types';
import { picture, pictures, t } from '../workspace/testing/fixtures';
import { Inspector, type InspectorTab } from './Inspector';

let mock: MockBridge;
beforeEach(() => {
  localStorage.clear();
  mock = new MockBridge()
    .on('output_size', () => [1200, 960])
    .on('watermark_fonts', () => [{ id: 'sarabun', name: 'Sarabun', thai: true }])
    .on('watermark_check', () => [])
    .on('watermark_logo_info', () => ({ width: 400, height: 200, hasAlpha: true, fingerprint: { size: 9, mtime: 1 } }))
    .on('estimate_batch', () => ({ sampled: 3, files: 3, inputBytes: 300_000, estimatedBytes: 120_000, missedInSample: 1 }))
    .on('preview_names', (a) =>
      (a.paths as string[]).map<NamePreview>((p, index) => ({ index, oldName: p.slice(8), newName: `shop_${index}.jpg`, issues: index === 0 ? ['duplicate'] : [] })),
    )
    .on('ai_status', () => ({ available: true, jobRunning: false }))
    .on('refine_status', () => []);
  setBridge(mock);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.useRealTimers();
});

interface Setup {
  items?: ScannedImage[];
  selected?: number;
  acc?: Partial<AccFlags>;
  edit?: Partial<EditOptions>;
  options?: Partial<ResizeOptions>;
  tab?: InspectorTab;
  outDir?: string | null;
}

function host(s: Setup = {}) {
  const items = s.items ?? pictures(3);
  const api = { onExport: vi.fn(), edit: defaultEditOptions(), options: defaultResizeOptions() };
  function Host() {
    const [options, setOptions] = useState<ResizeOptions>({ ...defaultResizeOptions(), ...s.options });
    const [edit, setEdit] = useState<EditOptions>({ ...defaultEditOptions(), ...s.edit });
    const [acc, setAccState] = useState<AccFlags>({ ...defaultAcc(), ...s.acc });
    const [tab, setTab] = useState<InspectorTab>(s.tab ?? 'edit');
    api.edit = edit;
    api.options = options;
    const selected = items.slice(0, s.selected ?? 0);
    const scope = selected.length > 0 ? selected : items;
    return (
      <Inspector
        options={options}
        setOptions={setOptions}
        edit={edit}
        setEdit={setEdit}
        scopePaths={scope.map((i) => i.path)}
        scopeItems={scope}
        valid={options.width > 0 || options.height > 0}
        activeItem={items[0] ?? null}
        outDir={s.outDir ?? null}
        onChooseOutDir={() => undefined}
        onExport={api.onExport}
        total={items.length}
        selectedCount={selected.length}
        busy={false}
        tab={tab}
        setTab={setTab}
        onOpenPresets={() => undefined}
        acc={acc}
        setAcc={(k, v) => setAccState((a) => (a[k] === v ? a : { ...a, [k]: v }))}
        refineHas={null}
        onRefineEdit={() => undefined}
        onRefineChanged={() => undefined}
        t={t}
      />
    );
  }
  render(<Host />);
  return api;
}

const settle = () => act(async () => undefined);
const sectionOf = (title: string) => screen.getByRole('button', { name: `Show or hide ${title} settings` }).closest('section')!;

describe('Inspector', () => {
  it('shows the planned size of the active picture through "output_size" with the cropped size', async () => {
    host({ edit: { crop: { enabled: true, aspect: { kind: 'ratio', w: 4, h: 3 }, rect: { x: 0, y: 0, w: 1, h: 1 } } } });
    await settle();
    expect(mock.callsOf('output_size').at(-1)!.args).toEqual({ srcWidth: 1000, srcHeight: 750, options: defaultResizeOptions() });
    expect(screen.getByText('1000 × 800 → crop 1000 × 750 → 1200 × 960')).toBeInTheDocument();
  });

  it('sets only the size from a chip, and clamps and clears the size fields', async () => {
    const api = host({ options: { keepAspect: false, mode: 'fill' } });
    fireEvent.click(screen.getByRole('button', { name: '1920×1080' }));
    expect(api.options).toMatchObject({ width: 1920, height: 1080, keepAspect: false, mode: 'fill' });
    fireEvent.change(screen.getByLabelText('Width'), { target: { value: '25000' } });
    expect(api.options.width).toBe(20000);
    fireEvent.change(screen.getByLabelText('Width'), { target: { value: '1200.7' } });
    expect(api.options.width).toBe(1200);
    fireEvent.change(screen.getByLabelText('Height'), { target: { value: '' } });
    expect(api.options.height).toBe(0);
    expect(screen.getByLabelText('Height')).toHaveAttribute('placeholder', 'auto');
    await settle();
  });

  it('shows the transparent padding box unchecked and disabled for JPEG without changing it', async () => {
    const api = host({ options: { mode: 'pad', padTransparent: true, format: 'png' } });
    const box = screen.getByLabelText('Transparent padding (PNG / WebP)');
    expect(box).toBeChecked();
    expect(box).toBeEnabled();
    cleanup();
    host({ options: { mode: 'pad', padTransparent: true, format: 'jpeg' } });
    const jpegBox = screen.getByLabelText('Transparent padding (PNG / WebP)');
    expect(jpegBox).not.toBeChecked();
    expect(jpegBox).toBeDisabled();
    expect(api.options.padTransparent).toBe(true);
    await settle();
  });

  it('enables only "Export all" with nothing selected, and shows the folder shortened', async () => {
    const folder = '/home/someone/Pictures/exports/shop-2026';
    const api = host({ tab: 'export', outDir: folder });
    expect(folder).toHaveLength(40);
    expect(screen.getByTitle(folder)).toHaveTextContent(`${folder.slice(0, 16)}…${folder.slice(-16)}`);
    expect(screen.getByRole('button', { name: 'Export selected (0)' })).toBeDisabled();
    expect(screen.getByText('Select images to enable “Export selected”, or use “Export all”.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Export all (3)' }));
    expect(api.onExport).toHaveBeenCalledWith('all');
    await settle();
  });

  it('fits a new crop shape inside the current frame, and keeps a turned ratio', async () => {
    const api = host({ acc: { crop: true }, edit: { crop: { ...defaultEditOptions().crop, enabled: true } } });
    const crop = within(sectionOf('Crop'));
    fireEvent.click(crop.getByRole('button', { name: '4:3' }));
    expect(api.edit.crop.rect).toEqual({ x: 0, y: 0.03125, w: 1, h: 0.9375 });
    fireEvent.click(crop.getByRole('button', { name: '1:1' }));
    expect(api.edit.crop.rect).toEqual({ x: 0.125, y: 0.03125, w: 0.75, h: 0.9375 });
    fireEvent.click(crop.getByRole('button', { name: 'Whole picture' }));
    expect(api.edit.crop).toEqual({ ...defaultEditOptions().crop, enabled: true });
    fireEvent.click(crop.getByRole('button', { name: '4:3' }));
    fireEvent.click(crop.getByRole('button', { name: /Swap orientation/ }));
    expect(api.edit.crop.aspect).toEqual({ kind: 'ratio', w: 3, h: 4 });
    expect(api.edit.crop.rect).toEqual({ x: 0.2, y: 0, w: 0.6, h: 1 });
    expect(crop.getByRole('button', { name: '3:4' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(crop.getByRole('button', { name: '3:4' }));
    expect(api.edit.crop.aspect).toEqual({ kind: 'ratio', w: 3, h: 4 });
    fireEvent.click(crop.getByRole('button', { name: '16:9' }));
    expect(api.edit.crop.aspect).toEqual({ kind: 'ratio', w: 16, h: 9 });
    await settle();
  });

  it('keeps only digits in a pixel field and commits on Enter', async () => {
    const api = host({ acc: { crop: true }, edit: { crop: { ...defaultEditOptions().crop, enabled: true } } });
    const x = screen.getByLabelText('X');
    fireEvent.change(x, { target: { value: '-50' } });
    expect(x).toHaveValue('50');
    fireEvent.keyDown(x, { key: 'Enter' });
    // A whole-picture frame cannot move: X is clamped to 0.
    expect(api.edit.crop.rect.x).toBe(0);
    await settle();
  });

  it('switches sharpening on when the amount moves up from 0, not after it was unticked', async () => {
    const api = host({ acc: { enhance: true } });
    const amount = screen.getByRole('textbox', { name: 'Amount' });
    fireEvent.change(amount, { target: { value: '30' } });
    fireEvent.blur(amount);
    expect(api.edit.enhance.sharpen).toMatchObject({ amount: 30, enabled: true });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Sharpen' }));
    fireEvent.change(amount, { target: { value: '40' } });
    fireEvent.keyDown(amount, { key: 'Enter' });
    fireEvent.blur(amount);
    expect(api.edit.enhance.sharpen).toMatchObject({ amount: 40, enabled: false });
    const exposure = screen.getByRole('textbox', { name: 'Exposure' });
    fireEvent.change(exposure, { target: { value: '+5' } });
    fireEvent.blur(exposure);
    expect(api.edit.enhance.light.exposure).toBe(3);
    await settle();
  });

  it('turns Compress on at 300 KB and keeps 1.5 MB as typed', async () => {
    const api = host({ acc: { compress: true }, options: { format: 'jpeg' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Turn Compress on or off' }));
    expect(api.edit.compress.targetBytes).toBe(307_200);
    const field = screen.getByRole('spinbutton', { name: 'Maximum size' });
    expect(field).toHaveValue(300);
    fireEvent.change(screen.getByRole('combobox', { name: 'Maximum size' }), { target: { value: 'MB' } });
    expect(field).toHaveValue(0.292969);
    expect(api.edit.compress.targetBytes).toBe(307_200);
    fireEvent.change(field, { target: { value: '1.5' } });
    expect(api.edit.compress.targetBytes).toBe(1_572_864);
    expect(screen.getByText('JPEG · Target 1536 KB')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: '0' } });
    expect(api.edit.compress.targetBytes).toBe(1_572_864);
    fireEvent.blur(field);
    expect(field).toHaveValue(1.5);
    expect(JSON.parse(localStorage.getItem('vanteq.compressDraft')!)).toEqual({ text: '1.5', unit: 'MB' });
    await settle();
  });

  it('disables the compress switch for PNG', async () => {
    host({ acc: { compress: true }, options: { format: 'png' } });
    expect(screen.getByRole('checkbox', { name: 'Turn Compress on or off' })).toBeDisabled();
    expect(screen.getByText('PNG · size target not used')).toBeInTheDocument();
    await settle();
  });

  it('estimates 700 ms after the inputs were last changed', async () => {
    vi.useFakeTimers();
    host({ acc: { compress: true }, options: { format: 'jpeg' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(699)));
    expect(mock.callsOf('estimate_batch')).toHaveLength(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(mock.callsOf('estimate_batch')).toHaveLength(1);
    await settle();
    expect(screen.getByText('Estimated total: ≈ 117 KB (now 293 KB, 3 files)')).toBeInTheDocument();
    expect(screen.getByText(/1 sample file\(s\) cannot reach the target/)).toBeInTheDocument();
  });

  it('changing the watermark opacity sends no check; the text does, 300 ms later', async () => {
    vi.useFakeTimers();
    const api = host({ acc: { wm: true }, edit: { watermark: { ...defaultEditOptions().watermark, enabled: true } } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(mock.callsOf('watermark_check')).toHaveLength(1);
    fireEvent.change(screen.getByLabelText(/^Opacity/), { target: { value: '0.5' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(mock.callsOf('watermark_check')).toHaveLength(1);
    expect(api.edit.watermark.text.opacity).toBe(0.5);
    fireEvent.change(screen.getByLabelText('Text (up to 10 lines)'), { target: { value: '© QD' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(mock.callsOf('watermark_check')).toHaveLength(2);
  });

  it('leaves the logo path alone when the chosen file cannot be read', async () => {
    mock.on('shell:dialog.open', () => '/home/u/logo.jpg').on('watermark_logo_info', () => {
      throw 'Watermark logo must be a PNG or WebP (JPEG has no transparency)';
    });
    const api = host({ acc: { wm: true }, edit: { watermark: { ...defaultEditOptions().watermark, enabled: true, kind: 'image' } } });
    fireEvent.click(screen.getByRole('button', { name: 'Choose logo (PNG or WebP)…' }));
    await settle();
    expect(api.edit.watermark.image.path).toBe('');
    expect(screen.getByText('The logo file cannot be read: Watermark logo must be a PNG or WebP (JPEG has no transparency)')).toBeInTheDocument();
  });

  it('sets the logo path and its fingerprint together and shows the logo facts', async () => {
    mock.on('shell:dialog.open', (a) => {
      expect(a).toMatchObject({ multiple: false, directory: false, title: 'Logo file', filters: [{ name: 'PNG / WebP', extensions: ['png', 'webp'] }] });
      return '/home/u/brand/logo.png';
    });
    const api = host({ acc: { wm: true }, edit: { watermark: { ...defaultEditOptions().watermark, enabled: true, kind: 'image' } } });
    fireEvent.click(screen.getByRole('button', { name: 'Choose logo (PNG or WebP)…' }));
    await settle();
    expect(api.edit.watermark.image).toMatchObject({ path: '/home/u/brand/logo.png', fingerprint: { size: 9, mtime: 1 } });
    expect(screen.getByTitle('/home/u/brand/logo.png')).toHaveTextContent('Chosen: logo.png · 400 × 200 px · transparent background kept');
    expect(screen.getByRole('button', { name: 'Change logo…' })).toBeInTheDocument();
  });

  it('lists the first 60 of 75 new names and counts them all', async () => {
    vi.useFakeTimers();
    host({ items: pictures(75), acc: { rename: true }, edit: { rename: { ...defaultEditOptions().rename, enabled: true } } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(mock.callsOf('preview_names')[0].args.outDir).toBeNull();
    expect(document.querySelectorAll('.rn-rows li')).toHaveLength(60);
    expect(screen.getByText('Showing the first 60. Every file is still checked.')).toBeInTheDocument();
    expect(screen.getByText('75 files · 1 needs attention')).toBeInTheDocument();
  });

  it('dims a section that is off and says so', async () => {
    host({ acc: { autocenter: true } });
    const ac = sectionOf('Auto Center');
    expect(ac).toHaveClass('is-off');
    expect(within(ac).getByText(/This tool is off/)).toBeInTheDocument();
    expect(within(ac).getByLabelText('Canvas width')).toHaveAttribute('placeholder', 'source');
    await settle();
  });

  it('warns before export about pictures without a mask', async () => {
    const items = [picture(1), picture(2)];
    host({ items, tab: 'export', edit: { refine: { ...defaultEditOptions().refine, enabled: true } } });
    await settle();
    // The mask table is unknown here (null): no warning yet.
    expect(screen.queryByText(/have no mask/)).toBeNull();
  });
});
