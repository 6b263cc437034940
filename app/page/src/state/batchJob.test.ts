import { describe, expect, it } from 'vitest';
import { outcome, summary } from '../export/testing/jobFixtures';
import type { BatchDonePayload, BatchEventPayload } from '../shell/types';
import { BatchJobTracker, RECENT_LIMIT } from './batchJob';

const started = (jobId: number, total: number): BatchEventPayload => ({ jobId, event: { type: 'started', total } });
const finished = (jobId: number, index: number, ok = true, targetMissed = false): BatchEventPayload => ({
  jobId,
  event: { type: 'itemFinished', outcome: outcome(index, { ok, targetMissed }) },
});
const itemStarted = (jobId: number, index: number): BatchEventPayload => ({
  jobId,
  event: { type: 'itemStarted', index, input: `/in/${index}.jpg` },
});
const done = (jobId: number, patch = {}): BatchDonePayload => ({
  jobId,
  summary: summary({ total: 3, succeeded: 2, failed: 1, failures: [outcome(2, { ok: false })], ...patch }),
  reportPath: `/out/job-${jobId}.txt`,
});

type Step =
  | ['start', number]
  | ['reply', number]
  | ['cancel']
  | ['event', BatchEventPayload]
  | ['done', BatchDonePayload]
  | ['startFailed'];

/** Runs a script of steps; returns the job after each one with the effects and cancels it asked for. */
function run(steps: Step[]) {
  const tracker = new BatchJobTracker();
  const trace: { status: string; id: number | null; done: number; failed: number; history: boolean; cancel: number | null }[] = [];
  for (const step of steps) {
    let history = false;
    let cancel: number | null = null;
    if (step[0] === 'start') tracker.start(step[1], '/out', 1000);
    else if (step[0] === 'reply') {
      const r = tracker.adoptId(step[1]);
      history = r.effect.history;
      if (r.cancelNow) cancel = step[1];
    } else if (step[0] === 'cancel') cancel = tracker.requestCancel().cancelId;
    else if (step[0] === 'event') history = tracker.onEvent(step[1]).history;
    else if (step[0] === 'done') history = tracker.onDone(step[1]).history;
    else tracker.startFailed();
    const j = tracker.job;
    trace.push({ status: j.status, id: j.id, done: j.done, failed: j.failed, history, cancel });
  }
  return { tracker, trace };
}

describe('batch job events', () => {
  it('follows a job from start to done, ignoring a foreign job throughout', () => {
    const { tracker, trace } = run([
      ['event', finished(3, 0)], // a job of an earlier page load, while idle
      ['done', done(3)], // its end only refreshes the history
      ['start', 3],
      ['event', started(7, 3)], // before the reply: held back
      ['event', finished(7, 0)],
      ['event', finished(99, 0)], // another job, held back too and dropped at the reply
      ['reply', 7],
      ['event', itemStarted(7, 1)],
      ['event', finished(7, 1, true, true)],
      ['event', finished(99, 1)],
      ['event', finished(7, 2, false)],
      ['done', done(99)],
      ['done', done(7)],
      ['event', finished(7, 3)], // after done: ignored
    ]);
    expect(trace.map((s) => [s.status, s.id, s.done, s.failed, s.history])).toEqual([
      ['idle', null, 0, 0, false],
      ['idle', null, 0, 0, true],
      ['running', null, 0, 0, false],
      ['running', null, 0, 0, false],
      ['running', null, 0, 0, false],
      ['running', null, 0, 0, false],
      ['running', 7, 1, 0, false],
      ['running', 7, 1, 0, false],
      ['running', 7, 2, 0, false],
      ['running', 7, 2, 0, false],
      ['running', 7, 2, 1, false],
      ['running', 7, 2, 1, true],
      ['done', 7, 2, 1, true],
      ['done', 7, 2, 1, false],
    ]);
    const job = tracker.job;
    expect(job.total).toBe(3);
    expect(job.targetMissed).toBe(1);
    expect(job.recent.map((o) => o.index)).toEqual([2, 1, 0]);
    expect(job.failures.map((o) => o.index)).toEqual([2]);
    expect(job.reportPath).toBe('/out/job-7.txt');
    expect(job.summary?.succeeded).toBe(2);
  });

  it('sends the cancel once the id is known when the user cancelled before the reply', () => {
    const { trace } = run([['start', 5], ['cancel'], ['cancel'], ['reply', 8], ['done', done(8, { cancelled: true, succeeded: 1, skipped: 1 })]]);
    expect(trace.map((s) => [s.status, s.cancel])).toEqual([
      ['running', null],
      ['cancelling', null], // no id yet: nothing to send
      ['cancelling', null], // a second cancel changes nothing
      ['cancelling', 8],
      ['done', null],
    ]);
  });

  it('cancels at once when the id is known, and ends only with the done event', () => {
    const { trace } = run([['start', 2], ['reply', 4], ['cancel'], ['event', finished(4, 0)], ['done', done(4, { cancelled: true })]]);
    expect(trace.map((s) => [s.status, s.cancel, s.done])).toEqual([
      ['running', null, 0],
      ['running', null, 0],
      ['cancelling', 4, 0],
      ['cancelling', null, 1],
      ['done', null, 2],
    ]);
  });

  it('takes a done event that came before the reply', () => {
    const { trace } = run([['start', 3], ['event', started(6, 3)], ['done', done(6)], ['reply', 6]]);
    expect(trace.at(-1)).toMatchObject({ status: 'done', id: 6, done: 2, failed: 1, history: true });
  });

  it('returns to no job when the start fails, dropping what was held back', () => {
    const { tracker, trace } = run([['start', 3], ['event', finished(9, 0)], ['startFailed'], ['reply', 9], ['event', finished(9, 1)]]);
    expect(trace.map((s) => s.status)).toEqual(['running', 'running', 'idle', 'idle', 'idle']);
    expect(tracker.job.recent).toEqual([]);
  });

  it('keeps the newest outcomes only and starts the next export afresh', () => {
    const tracker = new BatchJobTracker();
    tracker.start(600, '/out', 0);
    tracker.adoptId(1);
    for (let i = 0; i < 600; i++) tracker.onEvent(finished(1, i, i % 100 !== 0, i % 2 === 0));
    expect(tracker.job.recent).toHaveLength(RECENT_LIMIT);
    expect(tracker.job.recent[0].index).toBe(599);
    expect([tracker.job.done, tracker.job.failed, tracker.job.targetMissed]).toEqual([594, 6, 294]);
    tracker.onDone(done(1));
    expect(tracker.job.targetMissed).toBe(294);
    tracker.start(2, '/next', 5);
    expect(tracker.job).toMatchObject({ id: null, status: 'running', total: 2, done: 0, targetMissed: 0, outDir: '/next', recent: [] });
  });

  it('hands the view a snapshot that later events do not change', () => {
    const tracker = new BatchJobTracker();
    tracker.start(2, '/out', 0);
    tracker.adoptId(1);
    const before = tracker.snapshot();
    tracker.onEvent(finished(1, 0));
    expect(before.recent).toEqual([]);
    expect(tracker.snapshot()).not.toBe(before);
  });
});
