// A whole batch job as the page root sees it: "started", one "itemFinished"
// per picture in order, then the done event, folded into a job state.
import type { ItemOutcome } from '../../shell/types';
import type { BatchJobState } from '../../state/batchJob';
import { job, summary } from './jobFixtures';

const RECENT_MAX = 500;

export function runScript(total: number, make: (index: number) => ItemOutcome): BatchJobState {
  const state = job({ total, status: 'running' });
  for (let i = 0; i < total; i++) {
    const o = make(i);
    if (o.ok) state.done++;
    else {
      state.failed++;
      state.failures.push(o);
    }
    if (o.targetMissed) state.targetMissed++;
    state.recent = [o, ...state.recent].slice(0, RECENT_MAX);
  }
  return {
    ...state,
    status: 'done',
    summary: summary({ total, succeeded: state.done, failed: state.failed, failures: state.failures }),
  };
}
