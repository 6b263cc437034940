import { describe, expect, it } from 'vitest';
import { historyClass, sheetFigures, sizeChangeText, viewFigures } from './jobFigures';
import { stepStates } from './steps';
import { job, summary } from './testing/jobFixtures';

describe('size change', () => {
  const rows: [number, number, string][] = [
    [1_000_000, 600_000, '-40%'],
    [1_000, 1_125, '+13%'],
    [0, 500, '–'],
    [500, 500, '0%'],
    [1_000, 2_000, '+100%'],
    [3, 2, '-33%'],
  ];
  it.each(rows)('%d → %d bytes reads %s', (inBytes, outBytes, text) => {
    expect(sizeChangeText(inBytes, outBytes)).toBe(text);
  });
});

describe('history class', () => {
  it.each([
    [{ cancelled: true, failed: 3 }, 'cancelled'],
    [{ cancelled: false, failed: 1 }, 'errors'],
    [{ cancelled: false, failed: 0 }, 'done'],
  ] as const)('%o is %s', (rec, cls) => expect(historyClass(rec)).toBe(cls));
});

describe('sheet figures', () => {
  it('follows a running job from its counters and the page clock', () => {
    const f = sheetFigures(job({ total: 8, done: 3, failed: 1, startedAt: 1_000 }), 4_500);
    expect(f).toMatchObject({ processed: 4, percent: 50, elapsedMs: 3_500, failed: 1, completed: 3 });
    expect(f).toMatchObject({ statusKey: 'job.running', tone: 'accent', cancelled: false });
  });

  it('takes the summary once the job is done', () => {
    const s = summary({ total: 10, succeeded: 7, failed: 2, skipped: 1, elapsedMs: 9_000 });
    const f = sheetFigures(job({ status: 'done', done: 5, failed: 0, summary: s }), 99_999);
    expect(f).toMatchObject({ processed: 9, percent: 90, elapsedMs: 9_000, failed: 2, completed: 7, total: 10 });
    expect(f).toMatchObject({ statusKey: 'job.doneErrors', tone: 'warning' });
  });

  const statusRows: [string, Parameters<typeof job>[0], string, string][] = [
    ['cancelling', { status: 'cancelling' }, 'job.cancelling', 'accent'],
    ['cancelled', { status: 'done', summary: summary({ cancelled: true, skipped: 4 }) }, 'job.cancelled', 'warning'],
    [
      'cancelled with failures',
      { status: 'done', summary: summary({ cancelled: true, failed: 2 }) },
      'job.cancelled',
      'warning',
    ],
    ['done', { status: 'done', summary: summary() }, 'job.done', 'success'],
  ];
  it.each(statusRows)('%s: badge %s', (_name, patch, key, tone) => {
    expect(sheetFigures(job(patch), 0)).toMatchObject({ statusKey: key, tone });
  });

  it('keeps the percent within 0..100 and 0 for an empty job', () => {
    expect(sheetFigures(job({ total: 0 }), 0).percent).toBe(0);
    expect(sheetFigures(job({ total: 2, done: 3 }), 0).percent).toBe(100);
  });

  it('shows no elapsed time for a job that is neither running nor summarised', () => {
    expect(sheetFigures(job({ status: 'done', startedAt: 10 }), 5_000).elapsedMs).toBe(0);
  });
});

describe('jobs view figures', () => {
  it('counts skipped pictures as processed and errors only from the summary', () => {
    const s = summary({ total: 10, succeeded: 5, failed: 0, skipped: 5, cancelled: true });
    expect(viewFigures(job({ status: 'done', summary: s }), 0)).toMatchObject({ processed: 10, percent: 100 });
    // While running, failures so far do not make the badge say "with errors".
    expect(viewFigures(job({ status: 'running', failed: 2 }), 0)).toMatchObject({ statusKey: 'job.running' });
    expect(viewFigures(job({ status: 'done', failed: 2, summary: null }), 0)).toMatchObject({
      statusKey: 'job.done',
      tone: 'success',
    });
  });
});

describe('step bar', () => {
  type Row = [string, Parameters<typeof stepStates>[0], string[], string[]];
  const rows: Row[] = [
    [
      'no pictures',
      { count: 0, tab: 'edit', hasFolder: false, running: false },
      ['current', 'todo', 'todo', 'todo'],
      ['step.import', 'step.edit', 'step.preview', 'step.export'],
    ],
    [
      'pictures, edit tab',
      { count: 3, tab: 'edit', hasFolder: false, running: false },
      ['done', 'current', 'todo', 'todo'],
      ['step.importN', 'step.edit', 'step.preview', 'step.export'],
    ],
    [
      'export tab without a folder',
      { count: 3, tab: 'export', hasFolder: false, running: false },
      ['done', 'done', 'done', 'current'],
      ['step.importN', 'step.edit', 'step.preview', 'step.exportFolder'],
    ],
    [
      'export tab with a folder',
      { count: 3, tab: 'export', hasFolder: true, running: false },
      ['done', 'done', 'done', 'current'],
      ['step.importN', 'step.edit', 'step.preview', 'step.export'],
    ],
    [
      'running, edit tab',
      { count: 3, tab: 'edit', hasFolder: true, running: true },
      ['done', 'current', 'todo', 'todo'],
      ['step.importN', 'step.edit', 'step.preview', 'step.exportRunning'],
    ],
    [
      'running, export tab, no folder',
      { count: 3, tab: 'export', hasFolder: false, running: true },
      ['done', 'done', 'done', 'current'],
      ['step.importN', 'step.edit', 'step.preview', 'step.exportRunning'],
    ],
  ];
  it.each(rows)('%s', (_name, input, states, keys) => {
    const steps = stepStates(input);
    expect(steps.map((s) => s.id)).toEqual(['import', 'edit', 'preview', 'export']);
    expect(steps.map((s) => s.state)).toEqual(states);
    expect(steps.map((s) => s.textKey)).toEqual(keys);
  });

  it('counts the pictures in the import step', () => {
    expect(stepStates({ count: 7, tab: 'edit', hasFolder: false, running: false })[0].vars).toEqual({ n: 7 });
  });
});
