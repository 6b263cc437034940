// A whole batch job as the page root sees it: the export starts, "started",
// one "itemFinished" per picture, then the done event, all through the page's
// own job tracker.
import type { ItemOutcome } from '../../shell/types';
import { type BatchJobState, BatchJobTracker } from '../../state/batchJob';
import { summary } from './jobFixtures';

export function runScript(total: number, make: (index: number) => ItemOutcome): BatchJobState {
  const tracker = new BatchJobTracker();
  tracker.start(total, '/out', 1_000);
  tracker.adoptId(7);
  tracker.onEvent({ jobId: 7, event: { type: 'started', total } });
  const outcomes = Array.from({ length: total }, (_, i) => make(i));
  for (const outcome of outcomes) tracker.onEvent({ jobId: 7, event: { type: 'itemFinished', outcome } });
  const failures = outcomes.filter((o) => !o.ok);
  const succeeded = total - failures.length;
  tracker.onDone({
    jobId: 7,
    summary: summary({ total, succeeded, failed: failures.length, failures }),
    reportPath: '/data/reports/job-7-1766750400.txt',
  });
  return tracker.job;
}
