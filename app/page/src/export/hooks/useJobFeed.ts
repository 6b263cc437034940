import { useSyncExternalStore } from 'react';
import type { BatchJobState } from '../../state/batchJob';
import type { JobFeed } from '../../state/jobFeed';

const whole = (job: BatchJobState) => job;

/**
 * The current export job as the last redraw published it, or one value
 * picked from it: a component that picks only the status redraws when the
 * status changes, not at every batch event.
 * @param feed the page root's job feed
 * @param pick what the component needs of the job; a plain value or the snapshot itself
 */
export function useJobFeed<T = BatchJobState>(feed: JobFeed, pick: (job: BatchJobState) => T = whole as (job: BatchJobState) => T): T {
  return useSyncExternalStore(feed.subscribe, () => pick(feed.current()));
}
