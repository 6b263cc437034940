import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from './bridge';
import * as cmd from './commands';
import { openDialog } from './dialog';
import { DRAG_EVENTS, onAiDone, onAiEvent, onBatchDone, onBatchEvent, onDragDrop, resetEvents } from './events';
import { MockBridge } from './mockBridge';
import type { EditOptions, OpDto, ReportInput, ResizeOptions, WatermarkOptions } from './types';

const options = { width: 1200, height: 1200, mode: 'fit' } as unknown as ResizeOptions;
const edit = { compress: { enabled: false } } as unknown as EditOptions;
const input: ReportInput = { description: 'd', steps: 's', includeDiagnostics: true, lang: 'en' };
const op: OpDto = { op: 'stroke', mode: 'erase', size: 20, softness: 0.5, pts: [1, 2, 3, 4] };

let mock: MockBridge;
beforeEach(() => {
  mock = new MockBridge();
  setBridge(mock);
  resetEvents();
});
afterEach(() => setBridge(null));

describe('command wrappers', () => {
  // Each row: the wrapper call and the exact argument object the application receives.
  const rows: [string, () => Promise<unknown>, Record<string, unknown>][] = [
    ['scan_paths', () => cmd.scanPaths(['/a', '/b']), { paths: ['/a', '/b'], recursive: true }],
    ['get_thumbnail', () => cmd.getThumbnail('/a.jpg'), { path: '/a.jpg', edge: 256 }],
    ['get_preview', () => cmd.getPreview('/a.jpg'), { path: '/a.jpg', maxEdge: 2000 }],
    ['preview_edit', () => cmd.previewEdit('/a.jpg', options, edit), { path: '/a.jpg', options, edit, maxEdge: 2000 }],
    ['estimate_batch', () => cmd.estimateBatch(['/a'], options, edit), { paths: ['/a'], options, edit }],
    ['preview_names', () => cmd.previewNames(['/a'], options, edit, null), { paths: ['/a'], options, edit, outDir: null }],
    ['output_size', () => cmd.outputSize(4000, 3000, options), { srcWidth: 4000, srcHeight: 3000, options }],
    ['start_batch', () => cmd.startBatch(['/a'], options, edit, '/out', null), { paths: ['/a'], options, edit, outDir: '/out', workers: null }],
    ['start_batch', () => cmd.startBatch(['/a'], options, edit, '/out', 8), { paths: ['/a'], options, edit, outDir: '/out', workers: 8 }],
    ['cancel_batch', () => cmd.cancelBatch(7), { jobId: 7 }],
    ['list_history', () => cmd.listHistory(), {}],
    ['get_system_info', () => cmd.getSystemInfo(), {}],
    ['process_memory', () => cmd.processMemory(), {}],
    ['clear_thumb_cache', () => cmd.clearThumbCache(), {}],
    ['reveal_in_finder', () => cmd.revealInFinder('/out'), { path: '/out' }],
    ['log_event', () => cmd.logEvent('warn', 'hello'), { level: 'warn', message: 'hello' }],
    ['watermark_check', () => cmd.watermarkCheck({ enabled: true } as unknown as WatermarkOptions), { watermark: { enabled: true } }],
    ['watermark_logo_info', () => cmd.watermarkLogoInfo('/logo.png'), { path: '/logo.png' }],
    ['watermark_fonts', () => cmd.watermarkFonts(), {}],
    ['refine_status', () => cmd.refineStatus(['/a']), { paths: ['/a'] }],
    ['refine_open', () => cmd.refineOpen('/a'), { path: '/a', maxEdge: 3000 }],
    ['refine_commit', () => cmd.refineCommit('/a', [op], 1), { path: '/a', ops: [op], cursor: 1 }],
    ['refine_import_mask', () => cmd.refineImportMask('/a', '/m.png'), { path: '/a', maskPath: '/m.png' }],
    ['refine_clear', () => cmd.refineClear('/a'), { path: '/a' }],
    ['ai_status', () => cmd.aiStatus(), {}],
    ['ai_remove_background', () => cmd.aiRemoveBackground(['/a'], false), { paths: ['/a'], overwrite: false }],
    ['ai_cancel', () => cmd.aiCancel(3), { jobId: 3 }],
    ['test_output_dir', () => cmd.testOutputDir(), {}],
    ['update_status', () => cmd.updateStatus(), {}],
    ['update_check', () => cmd.updateCheck(), {}],
    ['update_download', () => cmd.updateDownload(), {}],
    ['update_install', () => cmd.updateInstall(), {}],
    ['bug_report_config', () => cmd.bugReportConfig(), {}],
    ['bug_report_preview', () => cmd.bugReportPreview(input), { input }],
    ['bug_report_save', () => cmd.bugReportSave('{}'), { report: '{}' }],
    ['bug_report_open_mail', () => cmd.bugReportOpenMail('{}', '/r.json'), { report: '{}', savedFile: '/r.json' }],
    ['bug_report_open_mail', () => cmd.bugReportOpenMail('{}'), { report: '{}' }],
    ['bug_report_submit', () => cmd.bugReportSubmit('{}'), { report: '{}' }],
  ];

  it('refine_commit sends the operations in the form the native reader takes', async () => {
    // Tagged by "op", stroke fields in the reader's order, a reset with no other key.
    mock.on('refine_commit', () => null);
    await cmd.refineCommit('/a', [op, { op: 'reset' }], 2);
    expect(JSON.stringify(mock.calls[0].args)).toBe(
      '{"path":"/a","ops":[{"op":"stroke","mode":"erase","size":20,"softness":0.5,"pts":[1,2,3,4]},{"op":"reset"}],"cursor":2}',
    );
  });

  it.each(rows)('%s sends exactly its keys', async (name, run, expected) => {
    mock.on(name, () => 'reply');
    await run();
    expect(mock.calls).toEqual([{ cmd: name, args: expected }]);
    // Key order follows the table too (the application reads them in turn).
    expect(Object.keys(mock.calls[0].args)).toEqual(Object.keys(expected));
  });

  it('covers every command the page calls once', () => {
    const names = new Set(rows.map((r) => r[0]));
    expect(names.size).toBe(36);
    expect(names.has('preview_resize')).toBe(false);
  });

  it('hands over the reply and the error text unchanged', async () => {
    mock.on('get_preview', () => ({ dataUrl: 'data:image/png;base64,AA==', srcWidth: 1, srcHeight: 1, outWidth: 1, outHeight: 1 }));
    mock.on('start_batch', () => {
      throw 'No images selected';
    });
    await expect(cmd.getPreview('/a')).resolves.toMatchObject({ dataUrl: 'data:image/png;base64,AA==' });
    await expect(cmd.startBatch([], options, edit, '/out', null)).rejects.toBe('No images selected');
  });

  it('never lets a failing log_event surface', async () => {
    mock.on('log_event', () => {
      throw 'log folder missing';
    });
    await expect(cmd.logEvent('error', 'x')).resolves.toBeUndefined();
    // Without any handler (unknown command) it is swallowed as well.
    setBridge(new MockBridge());
    await expect(cmd.logEvent('info', 'y')).resolves.toBeUndefined();
  });
});

describe('runRefineInTurn', () => {
  it('keeps three quick saves in order even when the first fails', async () => {
    const order: string[] = [];
    const release: (() => void)[] = [];
    mock.on('refine_commit', (args) => {
      order.push(`start ${args.cursor}`);
      return new Promise((resolve, reject) => {
        release.push(() => {
          order.push(`end ${args.cursor}`);
          if (args.cursor === 1) reject('Cannot save the mask');
          else resolve({ width: 1, height: 1, removedPct: 0, keptPct: 100 });
        });
      });
    });
    const first = cmd.refineCommit('/a', [op], 1);
    const second = cmd.refineCommit('/a', [op, op], 2);
    const third = cmd.refineClear('/a');
    mock.on('refine_clear', () => {
      order.push('clear');
      return null;
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual(['start 1']); // the second waits for the first
    release.shift()!();
    await expect(first).rejects.toBe('Cannot save the mask');
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(['start 1', 'end 1', 'start 2']);
    release.shift()!();
    await expect(second).resolves.toMatchObject({ keptPct: 100 });
    await expect(third).resolves.toBeNull();
    expect(order).toEqual(['start 1', 'end 1', 'start 2', 'end 2', 'clear']);
  });

  it('does not queue refine_open and refine_status behind a pending write', async () => {
    mock.on('refine_commit', () => new Promise(() => undefined)); // never settles
    mock.on('refine_open', () => ({ ok: true }));
    mock.on('refine_status', () => []);
    void cmd.refineCommit('/a', [], 0);
    await expect(cmd.refineOpen('/a')).resolves.toEqual({ ok: true });
    await expect(cmd.refineStatus(['/a'])).resolves.toEqual([]);
  });
});

describe('event subscriptions', () => {
  it('deliver payloads to their own handlers until removed', async () => {
    const seen: string[] = [];
    const offBatch = await onBatchEvent((p) => seen.push(`batch ${p.jobId} ${p.event.type}`));
    const offDone = await onBatchDone((p) => seen.push(`done ${p.jobId} ${p.reportPath}`));
    const offAi = await onAiEvent((p) => seen.push(`ai ${p.phase}`));
    const offAiDone = await onAiDone((p) => seen.push(`ai-done ${p.done}`));
    expect([...mock.listeners.values()]).toEqual(['vanteq-batch', 'vanteq-batch-done', 'vanteq-ai', 'vanteq-ai-done']);

    mock.emit('vanteq-batch', { jobId: 4, event: { type: 'started', total: 2 } });
    mock.emit('vanteq-ai', { jobId: 1, phase: 'loading' });
    mock.emit('vanteq-ai-done', { jobId: 1, done: 3 });
    mock.emit('vanteq-batch-done', { jobId: 4, reportPath: '/r.txt' });
    expect(seen).toEqual(['batch 4 started', 'ai loading', 'ai-done 3', 'done 4 /r.txt']);

    offBatch();
    offBatch(); // a second call does nothing
    mock.emit('vanteq-batch', { jobId: 4, event: { type: 'started', total: 2 } });
    expect(seen).toHaveLength(4);
    await Promise.resolve();
    expect(mock.callsOf('shell:event.unlisten')).toEqual([{ cmd: 'shell:event.unlisten', args: { event: 'vanteq-batch', id: 1 } }]);
    offDone();
    offAi();
    offAiDone();
    expect(mock.listeners.size).toBe(0);
  });

  it('keep other handlers running when one throws', async () => {
    const seen: number[] = [];
    await onBatchEvent(() => {
      throw new Error('boom');
    });
    await onBatchEvent((p) => seen.push(p.jobId));
    // The failure is re-thrown on a timer for the window's error hook; keep it from the test runner.
    const timer = vi.spyOn(globalThis, 'setTimeout').mockImplementation((() => 0) as never);
    try {
      mock.emit('vanteq-batch', { jobId: 9, event: { type: 'started', total: 1 } });
      expect(timer).toHaveBeenCalledTimes(1);
    } finally {
      timer.mockRestore();
    }
    expect(seen).toEqual([9]);
  });

  it('turn the four drag-and-drop events into one stream', async () => {
    const seen: unknown[] = [];
    const off = await onDragDrop((e) => seen.push(e));
    mock.emit(DRAG_EVENTS.enter, { paths: ['/p/a.jpg'], position: { x: 1, y: 2 } });
    mock.emit(DRAG_EVENTS.over, { position: { x: 3, y: 4 } });
    mock.emit(DRAG_EVENTS.drop, { paths: ['/p/a.jpg'], position: { x: 3, y: 4 } });
    mock.emit(DRAG_EVENTS.leave, {});
    expect(seen).toEqual([
      { type: 'enter', paths: ['/p/a.jpg'], position: { x: 1, y: 2 } },
      { type: 'over', position: { x: 3, y: 4 } },
      { type: 'drop', paths: ['/p/a.jpg'], position: { x: 3, y: 4 } },
      { type: 'leave' },
    ]);
    off();
    expect(mock.listeners.size).toBe(0);
  });
});

describe('open dialog', () => {
  it('asks for files with named filters, or for a folder', async () => {
    mock.on('shell:dialog.open', (args) => (args.directory ? '/out' : null));
    const filters = [{ name: 'Images', extensions: ['jpg', 'png'] }];
    await expect(openDialog({ multiple: true, filters })).resolves.toBeNull();
    await expect(openDialog({ directory: true, title: 'Output folder' })).resolves.toBe('/out');
    expect(mock.calls.map((c) => c.args)).toEqual([
      { multiple: true, directory: false, filters },
      { multiple: false, directory: true, title: 'Output folder', filters: [] },
    ]);
  });
});
