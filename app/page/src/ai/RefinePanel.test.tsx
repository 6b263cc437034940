// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translatorFor } from '../i18n';
import { defaultEditOptions } from '../options';
import { setBridge } from '../shell/bridge';
import { resetEvents } from '../shell/events';
import { MockBridge } from '../shell/mockBridge';
import type { AiDonePayload, AiStatus, EditOptions } from '../shell/types';
import { RefinePanel, type RefinePanelProps } from './RefinePanel';
import { AiJobStore } from './aiJobStore';

const t = translatorFor('en');
const status: AiStatus = {
  devBuild: false,
  engine: 'mediapipe-person',
  personOnly: true,
  available: true,
  reason: null,
  notice: '',
  modelLoaded: false,
  provider: 'CPU (built-in)',
  modelPath: null,
  jobRunning: false,
};
const done = (over: Partial<AiDonePayload>): AiDonePayload => ({
  jobId: 1,
  total: 3,
  done: 0,
  skippedAlpha: 0,
  hasMask: 0,
  failed: 0,
  cancelled: false,
  error: null,
  seconds: 2,
  ...over,
});
const flush = () => act(async () => new Promise((r) => setTimeout(r, 0)));

let mock: MockBridge;
let store: AiJobStore;
let edit: EditOptions;
let resolveStart: (id: number) => void;

function renderPanel(over: Partial<RefinePanelProps> = {}) {
  const props: RefinePanelProps = {
    edit,
    setEdit: (next) => {
      edit = next;
    },
    open: true,
    onOpenChange: () => undefined,
    t,
    activeItem: { path: '/p/a.jpg', name: 'a.jpg' },
    has: { '/p/a.jpg': false, '/p/b.jpg': false, '/p/c.jpg': false },
    scopePaths: ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'],
    format: 'png',
    onEdit: vi.fn(),
    onChanged: vi.fn(),
    store,
    ...over,
  };
  const view = render(<RefinePanel {...props} />);
  return { props, view, rerender: (more: Partial<RefinePanelProps> = {}) => view.rerender(<RefinePanel {...props} edit={edit} {...more} />) };
}

beforeEach(() => {
  mock = new MockBridge();
  mock.on('ai_status', () => status);
  mock.on('ai_remove_background', () => new Promise<number>((r) => (resolveStart = r)));
  mock.on('ai_cancel', () => true);
  setBridge(mock);
  resetEvents();
  store = new AiJobStore();
  edit = defaultEditOptions();
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('RefinePanel', () => {
  it('runs one picture, asking first when it has a mask', async () => {
    renderPanel({ has: { '/p/a.jpg': true, '/p/b.jpg': false, '/p/c.jpg': false } });
    await flush();
    expect(screen.getByText('Mask ready')).toBeTruthy();
    fireEvent.click(button('Remove person background of this image'));
    expect(screen.getByText(/already has a mask/)).toBeTruthy();
    expect(mock.callsOf('ai_remove_background')).toHaveLength(0);
    fireEvent.click(button('Replace'));
    await flush();
    expect(mock.callsOf('ai_remove_background')[0].args).toEqual({ paths: ['/p/a.jpg'], overwrite: true });
  });

  it('runs the scope, offering to keep existing masks', async () => {
    renderPanel({ has: { '/p/a.jpg': true, '/p/b.jpg': true, '/p/c.jpg': false } });
    await flush();
    fireEvent.click(button('Remove person background of all (3)'));
    expect(screen.getByText('2 image(s) already have a mask. Replace them with new AI results?')).toBeTruthy();
    fireEvent.click(button('Only images without a mask'));
    await flush();
    expect(mock.callsOf('ai_remove_background')[0].args).toEqual({ paths: ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'], overwrite: false });
  });

  it('shows progress, then a job cancelled during its third picture', async () => {
    const { props } = renderPanel();
    await flush();
    fireEvent.click(button('Remove person background of this image'));
    // Before the first "start" event the line reads 1 / n; cancel waits for the job id.
    expect(screen.getByText('1 / 1 ·')).toBeTruthy();
    expect(button('Cancel').disabled).toBe(true);
    resolveStart(1);
    await flush();
    act(() => mock.emit('vanteq-ai', { phase: 'loading', index: 0, total: 3, path: '', status: null, message: null }));
    expect(screen.getByText('Getting ready…')).toBeTruthy();
    // Each new mask refreshes the mask flags as it arrives.
    for (const [i, p] of ['/p/a.jpg', '/p/b.jpg'].entries()) {
      act(() => {
        mock.emit('vanteq-ai', { phase: 'start', index: i + 1, total: 3, path: p, status: null, message: null });
        mock.emit('vanteq-ai', { phase: 'end', index: i + 1, total: 3, path: p, status: 'done', message: null });
      });
    }
    act(() => mock.emit('vanteq-ai', { phase: 'start', index: 3, total: 3, path: '/p/c.jpg', status: null, message: null }));
    expect(screen.getByText('3 / 3 · c.jpg')).toBeTruthy();
    expect(props.onChanged).toHaveBeenCalledTimes(2);
    fireEvent.click(button('Cancel'));
    await flush();
    expect(button('Cancelling…').disabled).toBe(true);
    act(() => {
      mock.emit('vanteq-ai', { phase: 'end', index: 3, total: 3, path: '/p/c.jpg', status: 'cancelled', message: null });
      mock.emit('vanteq-ai-done', done({ done: 2, cancelled: true }));
    });
    expect(screen.getByText('Cancelled. 2 image(s) were finished.')).toBeTruthy();
    expect(props.onChanged).toHaveBeenCalledTimes(2);
  });

  it('announces masks finished while it was not shown once when it is shown again', async () => {
    const first = renderPanel();
    await flush();
    fireEvent.click(button(/of all/));
    resolveStart(1);
    await flush();
    first.view.unmount();
    act(() => {
      for (const [i, p] of ['/p/a.jpg', '/p/b.jpg'].entries())
        mock.emit('vanteq-ai', { phase: 'end', index: i + 1, total: 3, path: p, status: 'done', message: null });
    });
    expect(first.props.onChanged).not.toHaveBeenCalled();
    const onChanged = vi.fn();
    const props = { ...first.props, onChanged };
    const again = render(<StrictMode><RefinePanel {...props} /></StrictMode>);
    expect(onChanged).toHaveBeenCalledTimes(1);
    again.rerender(<StrictMode><RefinePanel {...props} onChanged={vi.fn()} /></StrictMode>);
    again.unmount();
    render(<RefinePanel {...props} />);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it('names the first three failures and lists all in the tooltip', async () => {
    renderPanel();
    await flush();
    fireEvent.click(button(/of all/));
    resolveStart(1);
    await flush();
    act(() => {
      for (const name of ['w.jpg', 'x.jpg', 'y.jpg', 'z.jpg'])
        mock.emit('vanteq-ai', { phase: 'end', index: 1, total: 3, path: `/p/${name}`, status: 'failed', message: `bad ${name}` });
      mock.emit('vanteq-ai-done', done({ done: 1, failed: 4 }));
    });
    const notice = screen.getByText('1 done, 4 could not be processed (w.jpg, x.jpg, y.jpg).');
    expect(notice.getAttribute('title')).toBe('w.jpg: bad w.jpg\nx.jpg: bad x.jpg\ny.jpg: bad y.jpg\nz.jpg: bad z.jpg');
    expect(screen.getByText('Next: check the edges and fine-tune them with the brushes.')).toBeTruthy();
  });

  it('switches refine on after a job that made masks, also when shown again', async () => {
    const first = renderPanel();
    await flush();
    fireEvent.click(button('Remove person background of this image'));
    resolveStart(1);
    await flush();
    act(() => mock.emit('vanteq-ai-done', done({ done: 1 })));
    expect(edit.refine.enabled).toBe(true);
    edit = { ...edit, refine: { ...edit.refine, enabled: false } };
    first.view.unmount();
    renderPanel();
    expect(edit.refine.enabled).toBe(true);
  });

  it('keeps Reset mask disabled until the active picture is known to have a mask', async () => {
    renderPanel({ has: null });
    await flush();
    expect(screen.getByText('Checking…')).toBeTruthy();
    expect(button('Reset mask').disabled).toBe(true);
    cleanup();
    renderPanel({ has: { '/p/a.jpg': true } });
    fireEvent.click(button('Reset mask'));
    mock.on('refine_clear', () => null);
    fireEvent.click(button('Delete mask'));
    await flush();
    expect(mock.callsOf('refine_clear')[0].args).toEqual({ path: '/p/a.jpg' });
    expect(screen.getByText('Mask removed.')).toBeTruthy();
  });

  it('imports a mask and shows a failure as the error notice', async () => {
    const { props } = renderPanel();
    mock.on('shell:dialog.open', () => '/m/mask.png');
    mock.on('refine_import_mask', () => ({ width: 10, height: 10, removedPct: 12.345, keptPct: 80 }));
    fireEvent.click(button('Import Mask PNG…'));
    await flush();
    expect(mock.callsOf('refine_import_mask')[0].args).toEqual({ path: '/p/a.jpg', maskPath: '/m/mask.png' });
    expect(screen.getByText('Mask imported. Removed 12.3% · kept 80.0%')).toBeTruthy();
    expect(props.onChanged).toHaveBeenCalledTimes(1);
    mock.on('refine_import_mask', () => Promise.reject('The mask file is empty or too large'));
    fireEvent.click(button('Import Mask PNG…'));
    await flush();
    expect(screen.getByText('Something went wrong. Please try again.').getAttribute('title')).toBe(
      'Refine: The mask file is empty or too large',
    );
  });

  it('opens the editor with the brush and the slider position', async () => {
    const { props } = renderPanel();
    fireEvent.change(screen.getByRole('slider', { name: 'Brush size' }), { target: { value: '70' } });
    fireEvent.click(button('Restore'));
    expect(props.onEdit).toHaveBeenCalledWith('restore', 70);
  });

  it('summarises missing masks and shows the JPEG notes', async () => {
    edit = { ...edit, refine: { ...edit.refine, enabled: true, transparent: true } };
    renderPanel({ has: { '/p/a.jpg': true, '/p/b.jpg': false }, format: 'jpeg', scopePaths: ['/p/a.jpg', '/p/b.jpg', '/p/c.jpg'] });
    expect(screen.getByText('2 without mask')).toBeTruthy();
    expect(screen.getByText('2 of 3 images have no mask. With Refine on they are exported unchanged.')).toBeTruthy();
    fireEvent.click(button('Output options'));
    expect(screen.getByText('Fill colour')).toBeTruthy();
    expect(screen.getByText(/JPEG cannot be transparent/)).toBeTruthy();
  });
});
