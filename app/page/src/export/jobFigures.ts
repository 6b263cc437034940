// Figures the export sheet and the jobs view derive from the current job and
// from history entries. Pure functions, so both components show the same
// numbers and the tests can check them without a DOM.
import type { BatchJobState } from '../state/batchJob';
import type { JobRecord } from '../shell/types';

/** Colour family of a badge or a bar. */
export type Tone = 'accent' | 'warning' | 'success';

/** A job counts as running until its done event, also while cancelling. */
export function isRunning(job: Pick<BatchJobState, 'status'>): boolean {
  return job.status === 'running' || job.status === 'cancelling';
}

/** Percent change from `inBytes` to `outBytes`, rounded; null when nothing was read. */
export function sizeChangePct(inBytes: number, outBytes: number): number | null {
  if (!(inBytes > 0)) return null;
  return Math.round(((outBytes - inBytes) / inBytes) * 100);
}

/** "–" for no change figure, else "+12%", "-40%" or "0%". */
export function formatSizeChange(pct: number | null): string {
  if (pct === null) return '–';
  return `${pct > 0 ? '+' : ''}${pct}%`;
}

export const sizeChangeText = (inBytes: number, outBytes: number): string =>
  formatSizeChange(sizeChangePct(inBytes, outBytes));

export type HistoryClass = 'done' | 'errors' | 'cancelled';

export function historyClass(rec: Pick<JobRecord, 'cancelled' | 'failed'>): HistoryClass {
  if (rec.cancelled) return 'cancelled';
  return rec.failed > 0 ? 'errors' : 'done';
}

/** Badge text key of a history entry. */
export const HISTORY_LABEL: Record<HistoryClass, string> = {
  cancelled: 'job.cancelled',
  errors: 'job.doneErrors',
  done: 'job.done',
};

function percentOf(processed: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((processed / total) * 100));
}

/** What the sheet and the jobs view show of the current job. */
export interface JobFigures {
  /** Pictures finished, well or not (plus skipped ones in the jobs view). */
  processed: number;
  /** 0..100 for the progress bar. */
  percent: number;
  /** Milliseconds shown as the elapsed figure. */
  elapsedMs: number;
  /** The summary says the job was cancelled. */
  cancelled: boolean;
  /** Failed pictures: the summary's once there is one. */
  failed: number;
  /** Total pictures: the summary's once there is one. */
  total: number;
  /** Pictures written: the summary's succeeded, else done so far. */
  completed: number;
  /** Text key of the status badge and the sheet's label. */
  statusKey: string;
  tone: Tone;
}

function statusOf(job: BatchJobState, cancelled: boolean, failed: number): { statusKey: string; tone: Tone } {
  if (job.status === 'cancelling') return { statusKey: 'job.cancelling', tone: 'accent' };
  if (job.status === 'running') return { statusKey: 'job.running', tone: 'accent' };
  if (cancelled) return { statusKey: 'job.cancelled', tone: 'warning' };
  if (failed > 0) return { statusKey: 'job.doneErrors', tone: 'warning' };
  return { statusKey: 'job.done', tone: 'success' };
}

/** The sheet's figures; `now` is the page clock in milliseconds. */
export function sheetFigures(job: BatchJobState, now: number): JobFigures {
  const s = job.summary;
  const processed = s ? s.succeeded + s.failed : job.done + job.failed;
  const running = isRunning(job);
  const elapsedMs = s ? s.elapsedMs : running ? Math.max(0, now - job.startedAt) : 0;
  const cancelled = s?.cancelled === true;
  const failed = s ? s.failed : job.failed;
  return {
    processed,
    percent: percentOf(processed, job.total),
    elapsedMs,
    cancelled,
    failed,
    total: s ? s.total : job.total,
    completed: s ? s.succeeded : job.done,
    ...statusOf(job, cancelled, failed),
  };
}

/**
 * The jobs view's figures: like the sheet's, but skipped pictures count as
 * processed for the bar, and the badge calls a job "with errors" only on the
 * summary's word.
 */
export function viewFigures(job: BatchJobState, now: number): JobFigures {
  const sheet = sheetFigures(job, now);
  const s = job.summary;
  const processed = s ? s.succeeded + s.failed + s.skipped : job.done + job.failed;
  return {
    ...sheet,
    processed,
    percent: percentOf(processed, job.total),
    ...statusOf(job, sheet.cancelled, s ? s.failed : 0),
  };
}
