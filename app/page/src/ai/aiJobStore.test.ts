import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../shell/bridge';
import { resetEvents } from '../shell/events';
import { MockBridge } from '../shell/mockBridge';
import type { AiDonePayload, AiEventPayload, AiStatus } from '../shell/types';
import { AiJobStore, initialAiJobState, progressReceived } from './aiJobStore';

const status: AiStatus = {
  devBuild: false,
  engine: 'mediapipe-person',
  personOnly: true,
  available: true,
  reason: null,
  notice: 'Person photos only.',
  modelLoaded: false,
  provider: 'CPU (built-in)',
  modelPath: null,
  jobRunning: false,
};

const ev = (phase: string, index: number, path: string, st: AiEventPayload['status'] = null, message: string | null = null): AiEventPayload => ({
  jobId: 4,
  phase,
  index,
  total: 5,
  path,
  status: st,
  message,
  removedPct: 0,
  keptPct: 0,
  seconds: 0,
});

const done = (over: Partial<AiDonePayload> = {}): AiDonePayload => ({
  jobId: 4,
  total: 5,
  done: 0,
  skippedAlpha: 0,
  hasMask: 0,
  failed: 0,
  cancelled: false,
  error: null,
  seconds: 1,
  ...over,
});

const flush = () => new Promise((r) => setTimeout(r, 0));

let mock: MockBridge;
let store: AiJobStore;
let resolveStart: (id: number) => void;

beforeEach(async () => {
  mock = new MockBridge();
  mock.on('ai_status', () => status);
  mock.on('ai_remove_background', () => new Promise<number>((r) => (resolveStart = r)));
  mock.on('ai_cancel', () => true);
  setBridge(mock);
  resetEvents();
  store = new AiJobStore();
  store.ensureEvents();
  await flush();
});
afterEach(() => setBridge(null));

describe('AiJobStore', () => {
  it('subscribes once and keeps the status', async () => {
    store.ensureEvents();
    await flush();
    expect(mock.callsOf('shell:event.listen').map((c) => c.args.event)).toEqual(['vanteq-ai', 'vanteq-ai-done']);
    expect(store.getState().status).toEqual(status);
  });

  it('does nothing for an empty list or while a job runs', async () => {
    store.start([], false);
    expect(store.getState().running).toBe(false);
    store.start(['/a', '/b'], true);
    store.start(['/c'], false);
    await flush();
    expect(mock.callsOf('ai_remove_background').map((c) => c.args)).toEqual([{ paths: ['/a', '/b'], overwrite: true }]);
    expect(store.getState()).toMatchObject({ running: true, total: 2, jobId: null });
  });

  it('follows a job cancelled during its third picture', async () => {
    store.start(['/1', '/2', '/3', '/4', '/5'], false);
    resolveStart(4);
    await flush();
    expect(store.getState().jobId).toBe(4);
    mock.emit('vanteq-ai', ev('loading', 0, ''));
    expect(store.getState().loading).toBe(true);
    for (const [i, path] of ['/1', '/2'].entries()) {
      mock.emit('vanteq-ai', ev('start', i + 1, path));
      mock.emit('vanteq-ai', ev('end', i + 1, path, 'done'));
    }
    mock.emit('vanteq-ai', ev('start', 3, '/3'));
    expect(store.getState()).toMatchObject({ loading: false, index: 3, currentPath: '/3', finished: 2 });
    store.cancel();
    await flush();
    expect(mock.callsOf('ai_cancel').map((c) => c.args)).toEqual([{ jobId: 4 }]);
    mock.emit('vanteq-ai', ev('end', 3, '/3', 'cancelled'));
    expect(store.getState()).toMatchObject({ finished: 3, masksVersion: 2, cancelling: true, running: true });
    mock.emit('vanteq-ai-done', done({ done: 2, cancelled: true }));
    expect(store.getState()).toMatchObject({
      running: false,
      cancelling: false,
      currentPath: null,
      lastDone: { done: 2, cancelled: true },
      error: null,
    });
    await flush();
    expect(mock.callsOf('ai_status')).toHaveLength(2); // refreshed after the job
  });

  it('counts pictures by their end status', () => {
    let s = initialAiJobState;
    s = progressReceived(s, ev('end', 1, '/a', 'has-mask'));
    s = progressReceived(s, ev('end', 2, '/b', 'skipped-alpha'));
    s = progressReceived(s, ev('end', 3, '/c', 'failed', 'Cannot decode'));
    s = progressReceived(s, ev('end', 4, '/d', 'failed'));
    s = progressReceived(s, ev('end', 5, '/e', 'done'));
    expect(s).toMatchObject({ finished: 5, skippedAlpha: 1, masksVersion: 1 });
    expect(s.failures).toEqual([
      { path: '/c', message: 'Cannot decode' },
      { path: '/d', message: '' },
    ]);
  });

  it('ends a job whose done event comes before the start reply', async () => {
    store.start(['/a'], false);
    mock.emit('vanteq-ai-done', done({ done: 1, total: 1 }));
    resolveStart(4);
    await flush();
    expect(store.getState()).toMatchObject({ running: false, jobId: null, lastDone: { done: 1 } });
    store.cancel();
    await flush();
    expect(mock.callsOf('ai_cancel')).toHaveLength(0);
  });

  it('keeps a refused start as the job error', async () => {
    mock.on('ai_remove_background', () => Promise.reject('An AI job is already running'));
    store.start(['/a'], false);
    await flush();
    expect(store.getState()).toMatchObject({ running: false, error: 'An AI job is already running' });
  });

  it('starts a new job with clean counters, keeping the mask version and status', async () => {
    store.start(['/a', '/b'], false);
    resolveStart(4);
    await flush();
    mock.emit('vanteq-ai', ev('end', 1, '/a', 'done'));
    mock.emit('vanteq-ai', ev('end', 2, '/b', 'failed', 'x'));
    mock.emit('vanteq-ai-done', done({ done: 1, failed: 1, error: 'late' }));
    store.start(['/c'], true);
    expect(store.getState()).toMatchObject({
      running: true,
      masksVersion: 1,
      status,
      finished: 0,
      failures: [],
      lastDone: null,
      error: null,
      jobId: null,
      total: 1,
    });
  });

  it('ignores a failed cancel and a cancel before the job id is known', async () => {
    mock.on('ai_cancel', () => Promise.reject('gone'));
    store.start(['/a'], false);
    store.cancel();
    expect(store.getState().cancelling).toBe(false);
    resolveStart(9);
    await flush();
    store.cancel();
    await flush();
    expect(store.getState().cancelling).toBe(true);
  });
});
