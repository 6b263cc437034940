// The page's record of the current export job and the rules by which the
// batch events change it. The tracker changes its record in place (a batch
// sends one event per picture); the page takes a snapshot when it redraws.
//
// The job belongs to the id that "start_batch" replied. Events that arrive
// before that reply are held back and replayed once the id is known, so an
// event of another job (one started before the page was reloaded, say) never
// takes over the export sheet.
import type { BatchDonePayload, BatchEventPayload, BatchSummary, ItemOutcome } from '../shell/types';

export type BatchJobStatus = 'idle' | 'running' | 'cancelling' | 'done';

export interface BatchJobState {
  /** job id from "start_batch", or null before its reply */
  id: number | null;
  status: BatchJobStatus;
  /** pictures sent */
  total: number;
  /** pictures that succeeded */
  done: number;
  /** pictures that failed */
  failed: number;
  /** successful pictures that missed the compress byte target */
  targetMissed: number;
  /** page clock (ms) when the export was started */
  startedAt: number;
  outDir: string;
  /** newest first, at most RECENT_LIMIT */
  recent: ItemOutcome[];
  failures: ItemOutcome[];
  summary: BatchSummary | null;
  reportPath: string | null;
}

export const RECENT_LIMIT = 500;
/** Events held back while "start_batch" has not replied yet. */
const PENDING_LIMIT = 5000;

export function initialBatchJob(): BatchJobState {
  return {
    id: null,
    status: 'idle',
    total: 0,
    done: 0,
    failed: 0,
    targetMissed: 0,
    startedAt: 0,
    outDir: '',
    recent: [],
    failures: [],
    summary: null,
    reportPath: null,
  };
}

export const isJobActive = (job: Pick<BatchJobState, 'status'>) => job.status === 'running' || job.status === 'cancelling';

/** What an event did to the page's records. */
export interface EventEffect {
  /** the job record changed */
  job: boolean;
  /** a job ended: the history list should be read again */
  history: boolean;
}

const NOTHING: EventEffect = { job: false, history: false };

type Pending = { kind: 'event'; payload: BatchEventPayload } | { kind: 'done'; payload: BatchDonePayload };

export class BatchJobTracker {
  job: BatchJobState = initialBatchJob();
  private pending: Pending[] = [];

  /** A new export of `total` pictures into `outDir`. */
  start(total: number, outDir: string, now: number): void {
    this.job = { ...initialBatchJob(), status: 'running', total, outDir, startedAt: now };
    this.pending = [];
  }

  /** "start_batch" failed: back to no job. */
  startFailed(): void {
    this.job = initialBatchJob();
    this.pending = [];
  }

  /**
   * The reply of "start_batch". Replays the events that came before it.
   * Returns true when the user already cancelled, so "cancel_batch" must be
   * sent now.
   */
  adoptId(id: number): { cancelNow: boolean; effect: EventEffect } {
    const effect: EventEffect = { job: false, history: false };
    if (this.job.id !== null || !isJobActive(this.job)) return { cancelNow: false, effect };
    this.job.id = id;
    effect.job = true;
    const held = this.pending;
    this.pending = [];
    for (const p of held) {
      const e = p.kind === 'event' ? this.onEvent(p.payload) : this.onDone(p.payload);
      effect.history ||= e.history;
    }
    return { cancelNow: this.job.status === 'cancelling', effect };
  }

  /** The user cancels. Returns the id to send "cancel_batch" for, or null when it is not known yet. */
  requestCancel(): { changed: boolean; cancelId: number | null } {
    if (this.job.status !== 'running') return { changed: false, cancelId: null };
    this.job.status = 'cancelling';
    return { changed: true, cancelId: this.job.id };
  }

  onEvent(payload: BatchEventPayload): EventEffect {
    const job = this.job;
    if (!isJobActive(job)) return NOTHING;
    if (job.id === null) {
      this.hold({ kind: 'event', payload });
      return NOTHING;
    }
    if (payload.jobId !== job.id) return NOTHING;
    const event = payload.event;
    if (event.type === 'started') {
      job.total = event.total;
    } else if (event.type === 'itemFinished') {
      const outcome = event.outcome;
      if (outcome.ok) {
        job.done += 1;
        if (outcome.targetMissed) job.targetMissed += 1;
      } else {
        job.failed += 1;
        job.failures.push(outcome);
      }
      job.recent.unshift(outcome);
      if (job.recent.length > RECENT_LIMIT) job.recent.length = RECENT_LIMIT;
    } else {
      return NOTHING;
    }
    return { job: true, history: false };
  }

  onDone(payload: BatchDonePayload): EventEffect {
    const job = this.job;
    if (isJobActive(job) && job.id === null) {
      this.hold({ kind: 'done', payload });
      return NOTHING;
    }
    // Any job that ends has written its history record.
    if (!isJobActive(job) || payload.jobId !== job.id) return { job: false, history: true };
    const summary = payload.summary;
    job.status = 'done';
    job.summary = summary;
    job.reportPath = payload.reportPath;
    job.done = summary.succeeded;
    job.failed = summary.failed;
    job.failures = summary.failures;
    return { job: true, history: true };
  }

  /** A copy for the view, so a redraw sees the changes made in place. */
  snapshot(): BatchJobState {
    return { ...this.job, recent: this.job.recent.slice(), failures: this.job.failures.slice() };
  }

  private hold(p: Pending): void {
    if (this.pending.length < PENDING_LIMIT) this.pending.push(p);
  }
}
