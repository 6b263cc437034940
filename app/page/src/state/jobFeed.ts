// What the views see of the current export job: the page root publishes a
// snapshot of the tracker's record at each redraw, and only the components
// that show the job read it, so a batch event redraws the sheet (or the jobs
// view) and not the gallery, preview and inspector around it.
import type { BatchJobState, BatchJobTracker } from './batchJob';

export class JobFeed {
  private snap: BatchJobState;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly tracker: BatchJobTracker) {
    this.snap = tracker.snapshot();
  }

  /** The snapshot of the last redraw; the same object until the next one. */
  readonly current = (): BatchJobState => this.snap;

  /** Calls `listener` after every publish; returns the unsubscribe function. */
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Takes a new snapshot of the tracker's record and tells every reader. */
  publish(): void {
    this.snap = this.tracker.snapshot();
    for (const listener of [...this.listeners]) listener();
  }
}
