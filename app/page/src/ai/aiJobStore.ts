// The page-wide record of the background-removal job: started and cancelled
// here, followed through the "vanteq-ai" and "vanteq-ai-done" events. The
// reducers are plain functions; the store applies them and tells every
// subscriber at once.
import { useSyncExternalStore } from 'react';
import { aiCancel, aiRemoveBackground, aiStatus } from '../shell/commands';
import { onAiDone, onAiEvent } from '../shell/events';
import type { AiDonePayload, AiEventPayload, AiStatus } from '../shell/types';

export interface AiFailure {
  path: string;
  message: string;
}

export interface AiJobState {
  /** the last "ai_status" reply */
  status: AiStatus | null;
  running: boolean;
  /** +1 for every picture a job finished with a new mask; kept across jobs */
  masksVersion: number;
  cancelling: boolean;
  /** the running job's id once "ai_remove_background" replied */
  jobId: number | null;
  total: number;
  /** 1-based number of the picture being worked on */
  index: number;
  /** pictures that reached their end */
  finished: number;
  currentPath: string | null;
  /** the model is being loaded */
  loading: boolean;
  skippedAlpha: number;
  failures: AiFailure[];
  lastDone: AiDonePayload | null;
  /** a job-level error text */
  error: string | null;
}

const JOB_FIELDS = {
  cancelling: false,
  jobId: null,
  total: 0,
  index: 0,
  finished: 0,
  currentPath: null,
  loading: false,
  skippedAlpha: 0,
  failures: [] as AiFailure[],
  lastDone: null,
  error: null,
} satisfies Partial<AiJobState>;

export const initialAiJobState: AiJobState = { status: null, running: false, masksVersion: 0, ...JOB_FIELDS };

/** A new job: the previous job's counters, failures, result and error are cleared. */
export function jobStarted(s: AiJobState, total: number): AiJobState {
  return { ...s, ...JOB_FIELDS, failures: [], running: true, total };
}

export function startFailed(s: AiJobState, error: string): AiJobState {
  return { ...s, running: false, error };
}

export function startReplied(s: AiJobState, jobId: number): AiJobState {
  // The done event may come before the reply: a finished job keeps no id.
  return s.running ? { ...s, jobId } : s;
}

export function cancelRequested(s: AiJobState): AiJobState {
  return { ...s, cancelling: true };
}

export function progressReceived(s: AiJobState, p: AiEventPayload): AiJobState {
  if (p.phase === 'loading') return { ...s, loading: true };
  if (p.phase === 'start') return { ...s, loading: false, index: p.index, total: p.total, currentPath: p.path };
  const next = { ...s, finished: s.finished + 1 };
  switch (p.status) {
    case 'done':
      next.masksVersion = s.masksVersion + 1;
      break;
    case 'skipped-alpha':
      next.skippedAlpha = s.skippedAlpha + 1;
      break;
    case 'failed':
      next.failures = [...s.failures, { path: p.path, message: p.message ?? '' }];
      break;
    default: // "has-mask", "cancelled": only counted as finished
  }
  return next;
}

export function doneReceived(s: AiJobState, p: AiDonePayload): AiJobState {
  return { ...s, running: false, cancelling: false, loading: false, currentPath: null, lastDone: p, error: p.error };
}

export function statusReceived(s: AiJobState, status: AiStatus): AiJobState {
  return { ...s, status };
}

function errorText(err: unknown): string {
  return typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
}

export class AiJobStore {
  private state: AiJobState = initialAiJobState;
  private readonly listeners = new Set<() => void>();
  private subscribed = false;
  /** Counts the starts, so a late reply never lands on a later job. */
  private generation = 0;
  /**
   * The masksVersion last announced to the page. Kept here rather than in the
   * refine panel, which is gone while another tab or view is shown: masks
   * finished meanwhile are announced when it comes back.
   */
  private announcedMasks = initialAiJobState.masksVersion;

  getState = (): AiJobState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(next: AiJobState): void {
    if (next === this.state) return;
    this.state = next;
    for (const l of [...this.listeners]) l();
  }

  /** Subscribes to the two AI events once for the page's life and asks for the status. */
  ensureEvents(): void {
    if (this.subscribed) return;
    this.subscribed = true;
    void onAiEvent((p) => this.update(progressReceived(this.state, p)));
    void onAiDone((p) => {
      this.update(doneReceived(this.state, p));
      this.refreshStatus();
    });
    this.refreshStatus();
  }

  refreshStatus(): void {
    aiStatus().then(
      (status) => this.update(statusReceived(this.state, status)),
      () => undefined,
    );
  }

  /** True once for each masksVersion not yet announced; the caller then says that masks changed. */
  takeMasksChange(masksVersion: number): boolean {
    if (masksVersion === this.announcedMasks) return false;
    this.announcedMasks = masksVersion;
    return true;
  }

  start(paths: string[], overwrite: boolean): void {
    if (this.state.running || paths.length === 0) return;
    this.update(jobStarted(this.state, paths.length));
    const generation = ++this.generation;
    aiRemoveBackground(paths, overwrite).then(
      (jobId) => {
        if (generation === this.generation) this.update(startReplied(this.state, jobId));
      },
      (err) => {
        if (generation === this.generation) this.update(startFailed(this.state, errorText(err)));
      },
    );
  }

  cancel(): void {
    const { running, jobId } = this.state;
    if (!running || jobId === null) return;
    this.update(cancelRequested(this.state));
    aiCancel(jobId).catch(() => undefined);
  }
}

/** The page's one store. */
export const aiJobStore = new AiJobStore();

export const refreshAiStatus = () => aiJobStore.refreshStatus();
export const startAiJob = (paths: string[], overwrite: boolean) => aiJobStore.start(paths, overwrite);
export const cancelAiJob = () => aiJobStore.cancel();

/** The store's record, re-rendering the caller on every change. */
export function useAiJob(store: AiJobStore = aiJobStore): AiJobState {
  return useSyncExternalStore(store.subscribe, store.getState);
}
