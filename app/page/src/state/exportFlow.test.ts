import { describe, expect, it, vi } from 'vitest';
import { translate } from '../i18n';
import { defaultEditOptions, defaultResizeOptions } from '../options';
import type { Problem } from '../shell/types';
import { BatchJobTracker } from './batchJob';
import { cancelExport, runExport, type ExportDeps, type ExportRequest } from './exportFlow';

const t = (key: string, vars?: Record<string, string | number>) => translate('en', key, vars);

function setup(over: Partial<ExportDeps> = {}) {
  const events: string[] = [];
  const deps: ExportDeps = {
    tracker: new BatchJobTracker(),
    t,
    now: () => 42,
    watermarkCheck: vi.fn(async (): Promise<Problem[]> => []),
    chooseFolder: vi.fn(async () => '/picked'),
    startBatch: vi.fn(async () => 7),
    cancelBatch: vi.fn(async () => true),
    log: (m) => events.push(`log ${m}`),
    setOutDir: (d) => events.push(`outDir ${d}`),
    showError: (text) => events.push(`error ${text}`),
    openSheet: (open) => events.push(`sheet ${open}`),
    redraw: () => undefined,
    bumpHistory: () => events.push('history'),
    ...over,
  };
  return { deps, events };
}

const request = (patch: Partial<ExportRequest> = {}): ExportRequest => ({
  paths: ['/a.jpg', '/b.jpg'],
  options: defaultResizeOptions(),
  edit: defaultEditOptions(),
  outDir: '/out',
  workers: null,
  ...patch,
});

describe('export flow', () => {
  it('starts the batch with the pictures, options, folder and workers and opens the sheet', async () => {
    const { deps, events } = setup();
    await runExport(request({ workers: 6 }), deps);
    expect(deps.startBatch).toHaveBeenCalledWith({ ...request({ workers: 6 }) });
    expect(events).toEqual(['sheet true']);
    expect(deps.tracker.job).toMatchObject({ id: 7, status: 'running', total: 2, outDir: '/out', startedAt: 42 });
  });

  it.each([
    ['no pictures', request({ paths: [] })],
    ['width and height 0', request({ options: { ...defaultResizeOptions(), width: 0, height: 0 } })],
  ])('does nothing with %s', async (_name, req) => {
    const { deps, events } = setup();
    await runExport(req, deps);
    expect(deps.startBatch).not.toHaveBeenCalled();
    expect(events).toEqual([]);
  });

  it('asks for a folder first and starts nothing when the dialog is cancelled', async () => {
    const { deps, events } = setup({ chooseFolder: vi.fn(async () => null) });
    await runExport(request({ outDir: null }), deps);
    expect(deps.chooseFolder).toHaveBeenCalledWith('Output folder');
    expect(deps.startBatch).not.toHaveBeenCalled();
    expect(events).toEqual([]);

    const second = setup();
    await runExport(request({ outDir: null }), second.deps);
    expect(second.events).toEqual(['outDir /picked', 'sheet true']);
  });

  it('stops on a blocking watermark problem or a failed check', async () => {
    const edit = { ...defaultEditOptions(), watermark: { ...defaultEditOptions().watermark, enabled: true } };
    const blocked = setup({
      watermarkCheck: vi.fn(async () => [
        { code: 'unsupportedGlyph', blocking: false, detail: '☃' },
        { code: 'logoMissing', blocking: true, detail: '' },
      ]),
    });
    await runExport(request({ edit }), blocked.deps);
    expect(blocked.events).toEqual(['error Export not started: fix the watermark first. The logo file cannot be found. Choose it again.']);

    const failing = setup({ watermarkCheck: vi.fn(async () => Promise.reject('fonts missing')) });
    await runExport(request({ edit }), failing.deps);
    expect(failing.events).toEqual(['error Export not started: fix the watermark first. fonts missing']);
    expect(failing.deps.startBatch).not.toHaveBeenCalled();
  });

  it('logs a failed start, resets the job, closes the sheet and shows the text', async () => {
    const { deps, events } = setup({ startBatch: vi.fn(async () => Promise.reject('Choose an output folder first')) });
    await runExport(request(), deps);
    expect(events).toEqual([
      'sheet true',
      'log start_batch failed: Choose an output folder first',
      'sheet false',
      'error Choose an output folder first',
    ]);
    expect(deps.tracker.job.status).toBe('idle');
  });

  it('cancels a job the user cancelled before "start_batch" replied, once its id is known', async () => {
    let reply: (id: number) => void = () => undefined;
    const { deps } = setup({ startBatch: vi.fn(() => new Promise<number>((r) => (reply = r))) });
    const flow = runExport(request(), deps);
    await vi.waitFor(() => expect(deps.startBatch).toHaveBeenCalled());
    cancelExport(deps);
    expect(deps.cancelBatch).not.toHaveBeenCalled();
    reply(11);
    await flow;
    expect(deps.cancelBatch).toHaveBeenCalledWith(11);
    expect(deps.cancelBatch).toHaveBeenCalledTimes(1);
    expect(deps.tracker.job.status).toBe('cancelling');
  });

  it('starts nothing while a job runs', async () => {
    const { deps } = setup();
    await runExport(request(), deps);
    await runExport(request(), deps);
    expect(deps.startBatch).toHaveBeenCalledTimes(1);
  });
});
