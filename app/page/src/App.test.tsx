// @vitest-environment jsdom
import '@testing-library/jest-dom/vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from './App';
import { pushKeyLayer, resetKeyLayers } from './layout/keyLayers';
import { setBridge } from './shell/bridge';
import { resetEvents } from './shell/events';
import { MockBridge } from './shell/mockBridge';
import type { ScannedImage } from './shell/types';

// How often the gallery lays itself out (once per render of it) and how often
// the page root renders the preview pane, counted through their modules.
const renders = vi.hoisted(() => ({ gallery: 0, preview: 0 }));
vi.mock('./gallery/layout', async (importOriginal) => {
  const real = await importOriginal<typeof import('./gallery/layout')>();
  return { ...real, galleryLayout: (...args: Parameters<typeof real.galleryLayout>) => (renders.gallery++, real.galleryLayout(...args)) };
});
vi.mock('./preview/PreviewPane', async (importOriginal) => {
  const real = await importOriginal<typeof import('./preview/PreviewPane')>();
  return { ...real, PreviewPane: (props: Parameters<typeof real.PreviewPane>[0]) => (renders.preview++, real.PreviewPane(props)) };
});

const img = (path: string): ScannedImage => ({
  path,
  name: path.split('/').pop()!,
  width: 1600,
  height: 1200,
  sizeBytes: 300000,
  modified: 0,
  format: 'jpeg',
});

let mock: MockBridge;
let dialogReply: unknown;
let systemDark: boolean;

beforeEach(() => {
  localStorage.clear();
  resetEvents();
  resetKeyLayers();
  dialogReply = null;
  systemDark = false;
  window.matchMedia = ((query: string) => ({
    matches: query.includes('dark') ? systemDark : false,
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  })) as unknown as typeof window.matchMedia;
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  mock = new MockBridge()
    .on('shell:dialog.open', () => dialogReply)
    .on('scan_paths', (a) => ({
      items: (a.paths as string[]).filter((p) => p.endsWith('.jpg')).map(img),
      rejected: (a.paths as string[]).filter((p) => !p.endsWith('.jpg')).map((p) => ({ path: p, name: p, reason: 'Unsupported file type' })),
    }))
    .on('test_output_dir', () => null)
    .on('log_event', () => null)
    .on('refine_status', (a) => (a.paths as string[]).map((path) => ({ path, hasMask: false })))
    .on('update_status', () => ({ configured: false, channel: 'stable', currentVersion: '0.1.0' }))
    .on('get_thumbnail', () => 'data:image/png;base64,')
    .on('get_preview', () => ({ dataUrl: 'data:image/png;base64,', srcWidth: 10, srcHeight: 10, outWidth: 10, outHeight: 10 }))
    .on('output_size', () => [1200, 900])
    .on('get_system_info', () => ({
      appVersion: '0.1.0', os: 'linux', arch: 'x86_64', cores: 8, totalRamBytes: 8e9, memoryBudgetBytes: 2e9,
      defaultWorkers: 4, dataDir: '/d', logDir: '/logs', cacheDir: '/c', cacheSizeBytes: 1024,
    }))
    .on('process_memory', () => ({ rssBytes: 1e8, budgetInUse: 0, budgetTotal: 2e9 }));
  setBridge(mock);
});

afterEach(() => {
  cleanup();
  setBridge(null);
  resetKeyLayers();
});

async function start() {
  const view = render(<AppRoot />);
  await act(async () => undefined);
  return view;
}

async function importPictures(paths: string[]) {
  dialogReply = paths;
  await userEvent.click(document.getElementById('add-images')!);
  await act(async () => undefined);
}

const count = () => document.querySelector('.toolbar .count')?.textContent ?? null;

/** The "itemFinished" event of picture `index` of job `jobId`, a success. */
const finished = (jobId: number, index: number) => ({
  jobId,
  event: { type: 'itemFinished', outcome: { index, input: `/p/${index}.jpg`, ok: true, output: `/out/${index}.jpg`, error: null, errorKind: null,
    inWidth: 1, inHeight: 1, inBytes: 1, outWidth: 1, outHeight: 1, outBytes: 1, renamed: false, qualityUsed: 90, targetMissed: false,
    refineNote: null, autocenterNote: null, elapsedMs: 1 } },
});

describe('page root', () => {
  it('starts in Thai on the workspace, following the system theme, and stores nothing odd', async () => {
    systemDark = true;
    await start();
    expect(document.documentElement.lang).toBe('th');
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(screen.getByRole('button', { name: /พื้นที่ทำงาน/ })).toHaveAttribute('aria-current', 'page');
    expect(JSON.parse(localStorage.getItem('vanteq.options')!)).toMatchObject({ width: 1200, height: 1200, mode: 'fit' });
    expect(JSON.parse(localStorage.getItem('vanteq.workers')!)).toBeNull();
  });

  it('switches the language from the settings and keeps it', async () => {
    await start();
    await userEvent.click(document.querySelector('[data-view="settings"]')!);
    await act(async () => undefined);
    await userEvent.selectOptions(screen.getByLabelText('ภาษา'), 'en');
    expect(document.documentElement.lang).toBe('en');
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Workspace/ })).toBeInTheDocument();
    expect(localStorage.getItem('vanteq.lang')).toBe('"en"');
  });

  it('imports once, reports a repeated import as 0 and unsupported files with details', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    await start();
    await importPictures(['/p/a.jpg', '/p/b.jpg']);
    expect(screen.getByRole('status')).toHaveTextContent('Imported 2 image(s)');
    await importPictures(['/p/a.jpg', '/p/b.jpg']);
    expect(screen.getByRole('status')).toHaveTextContent('Imported 0 image(s)');
    await importPictures(['/p/notes.txt']);
    const notice = screen.getByRole('status');
    expect(notice).toHaveClass('error');
    expect(notice).toHaveTextContent('Imported 0 image(s) · 1 file(s) could not be imported');
    expect(notice).toHaveTextContent('notes.txt — Unsupported file type');
    expect(count()).toBe('2 images · 1 selected');
  });

  it('keeps the pictures when Backspace is pressed under an open layer, removes them otherwise', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    await start();
    await importPictures(['/p/a.jpg', '/p/b.jpg']);
    expect(count()).toBe('2 images · 1 selected');

    const closeLayer = pushKeyLayer();
    fireEvent.keyDown(window, { key: 'Backspace' });
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
    expect(count()).toBe('2 images · 1 selected');
    closeLayer();

    fireEvent.keyDown(window, { key: 'Backspace' });
    expect(count()).toBe('1 images · 0 selected');
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
    expect(count()).toBe('1 images · 1 selected');
  });

  it('leaves Ctrl+A inside a text field to the field', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    await start();
    await importPictures(['/p/a.jpg', '/p/b.jpg']);
    const field = document.querySelector('input[type="number"], input:not([type]), input[type="text"]') as HTMLInputElement;
    fireEvent.keyDown(field, { key: 'a', ctrlKey: true });
    expect(count()).toBe('2 images · 1 selected');
  });

  it('logs window errors and unhandled rejections through "log_event"', async () => {
    await start();
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: 'index.js', lineno: 12 }));
    const rejection = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(rejection, 'reason', { value: 'no such file' });
    window.dispatchEvent(rejection);
    await act(async () => undefined);
    expect(mock.callsOf('log_event').map((c) => c.args)).toEqual([
      { level: 'error', message: 'window.error: boom @ index.js:12' },
      { level: 'error', message: 'unhandledrejection: no such file' },
    ]);
  });

  it('shows the drop overlay while files are dragged and imports a drop', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    await start();
    await userEvent.click(document.querySelector('[data-view="help"]')!);
    act(() => mock.emit('shell-drag-enter', { paths: ['/p/c.jpg'], position: { x: 1, y: 1 } }));
    expect(screen.getByText('Drop pictures or folders to add them')).toBeInTheDocument();
    await act(async () => mock.emit('shell-drag-drop', { paths: ['/p/c.jpg'], position: { x: 1, y: 1 } }));
    expect(screen.queryByText('Drop pictures or folders to add them')).not.toBeInTheDocument();
    expect(count()).toBe('1 images · 1 selected');
    expect(mock.callsOf('scan_paths')[0].args).toEqual({ paths: ['/p/c.jpg'], recursive: true });
  });

  it('ignores a batch event of a job it did not start', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    await start();
    await act(async () => mock.emit('vanteq-batch', { jobId: 3, event: { type: 'started', total: 9 } }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(document.querySelector('.pulse-dot')).toBeNull();
  });

  it('uses a preset: its size in fit mode, other options kept, the Edit tab of the workspace', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    localStorage.setItem('vanteq.options', JSON.stringify({ mode: 'fill', keepAspect: false, format: 'png', quality: 70 }));
    await start();
    await userEvent.click(screen.getByRole('button', { name: 'All presets…' }));
    expect(screen.getByRole('heading', { name: 'Presets' })).toBeInTheDocument();
    await userEvent.click(document.querySelector('[data-preset="w1920"] button')!);
    expect(screen.getByRole('tab', { name: 'Edit' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('button', { name: /Workspace/ })).toHaveAttribute('aria-current', 'page');
    expect(JSON.parse(localStorage.getItem('vanteq.options')!)).toMatchObject({
      width: 1920, height: 1080, keepAspect: true, mode: 'fit', format: 'png', quality: 70,
    });
  });

  it('exports through the sheet, following only its own job and cancelling it', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    localStorage.setItem('vanteq.outDir', '"/out"');
    localStorage.setItem('vanteq.workers', '3');
    let reply: (id: number) => void = () => undefined;
    mock.on('start_batch', () => new Promise<number>((r) => (reply = r))).on('cancel_batch', () => true);
    await start();
    await importPictures(['/p/a.jpg', '/p/b.jpg']);
    await userEvent.click(screen.getByRole('button', { name: 'Next: Export' }));
    await userEvent.click(screen.getByRole('button', { name: 'Export all (2)' }));
    expect(mock.callsOf('start_batch')[0].args).toMatchObject({ paths: ['/p/a.jpg', '/p/b.jpg'], outDir: '/out', workers: 3 });
    expect(screen.getByRole('dialog')).toHaveTextContent('0 of 2 processed');

    // Events before the reply wait for it; those of another job never count.
    await act(async () => mock.emit('vanteq-batch', finished(5, 0)));
    await act(async () => mock.emit('vanteq-batch', finished(9, 1)));
    await act(async () => reply(5));
    await act(async () => mock.emit('vanteq-batch', finished(9, 0)));
    await act(async () => new Promise((r) => setTimeout(r, 150)));
    expect(screen.getByRole('dialog')).toHaveTextContent('1 of 2 processed');

    await userEvent.click(screen.getByRole('button', { name: 'Cancel job' }));
    expect(mock.callsOf('cancel_batch').map((c) => c.args)).toEqual([{ jobId: 5 }]);
    await act(async () =>
      mock.emit('vanteq-batch-done', {
        jobId: 5,
        summary: { total: 2, succeeded: 1, failed: 0, skipped: 1, aborted: 0, cancelled: true, elapsedMs: 900, inputBytes: 1,
          outputBytes: 1, refineMissing: 0, autocenterWhole: 0, failures: [] },
        reportPath: '/out/job-5.txt',
      }),
    );
    expect(screen.getByRole('dialog')).toHaveTextContent('Cancelled');
  });

  it('follows a job in the sheet alone: the gallery and the preview around it do not redraw', async () => {
    localStorage.setItem('vanteq.lang', '"en"');
    localStorage.setItem('vanteq.outDir', '"/out"');
    mock.on('start_batch', () => 7);
    await start();
    await importPictures(['/p/0.jpg', '/p/1.jpg', '/p/2.jpg']);
    await userEvent.click(screen.getByRole('button', { name: 'Next: Export' }));
    const before = { ...renders };
    await userEvent.click(screen.getByRole('button', { name: 'Export all (3)' }));
    await act(async () => mock.emit('vanteq-batch', { jobId: 7, event: { type: 'started', total: 3 } }));
    for (const i of [0, 1, 2]) {
      await act(async () => mock.emit('vanteq-batch', finished(7, i)));
      await act(async () => new Promise((r) => setTimeout(r, 150)));
      expect(screen.getByRole('dialog')).toHaveTextContent(`${i + 1} of 3 processed`);
    }
    await act(async () => new Promise((r) => setTimeout(r, 500)));
    await act(async () =>
      mock.emit('vanteq-batch-done', {
        jobId: 7,
        summary: { total: 3, succeeded: 3, failed: 0, skipped: 0, aborted: 0, cancelled: false, elapsedMs: 900, inputBytes: 3,
          outputBytes: 3, refineMissing: 0, autocenterWhole: 0, failures: [] },
        reportPath: null,
      }),
    );
    expect(screen.getByRole('dialog')).toHaveTextContent('3 of 3 processed');
    // The root redraws when the job starts and ends (the step bar, the busy
    // inspector), never for the events between; the gallery not even then.
    expect(renders.gallery - before.gallery).toBe(0);
    expect(renders.preview - before.preview).toBeLessThanOrEqual(2);
  });
});
