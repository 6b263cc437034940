// Small factories for job records in tests: each fills every field, so a test
// states only what it is about.
import type { Translate } from '../../i18n';
import type { BatchSummary, ItemOutcome, JobRecord } from '../../shell/types';
import type { BatchJobState } from '../../state/batchJob';

export function outcome(index: number, patch: Partial<ItemOutcome> = {}): ItemOutcome {
  const ok = patch.ok ?? true;
  return {
    index,
    input: `/in/photo-${index}.jpg`,
    ok,
    output: ok ? `/out/photo-${index}.jpg` : null,
    error: ok ? null : 'Could not decode the image',
    errorKind: ok ? null : 'corrupt',
    inWidth: 4000,
    inHeight: 3000,
    inBytes: 1_000_000,
    outWidth: ok ? 1200 : 0,
    outHeight: ok ? 900 : 0,
    outBytes: ok ? 600_000 : 0,
    renamed: false,
    qualityUsed: ok ? 85 : null,
    targetMissed: false,
    refineNote: null,
    autocenterNote: null,
    elapsedMs: 40,
    ...patch,
  };
}

export function summary(patch: Partial<BatchSummary> = {}): BatchSummary {
  return {
    total: 10,
    succeeded: 10,
    failed: 0,
    skipped: 0,
    aborted: 0,
    cancelled: false,
    elapsedMs: 12_300,
    inputBytes: 10_000_000,
    outputBytes: 6_000_000,
    refineMissing: 0,
    autocenterWhole: 0,
    failures: [],
    ...patch,
  };
}

export function job(patch: Partial<BatchJobState> = {}): BatchJobState {
  return {
    id: 1,
    status: 'running',
    total: 10,
    done: 0,
    failed: 0,
    startedAt: 1_000,
    outDir: '/out',
    recent: [],
    failures: [],
    summary: null,
    reportPath: null,
    targetMissed: 0,
    ...patch,
  };
}

export function record(patch: Partial<JobRecord> = {}): JobRecord {
  return {
    id: 1,
    startedAt: 1_766_750_400,
    finishedAt: 1_766_750_420,
    total: 10,
    succeeded: 10,
    failed: 0,
    skipped: 0,
    aborted: 0,
    cancelled: false,
    elapsedMs: 20_000,
    inputBytes: 10_000_000,
    outputBytes: 6_000_000,
    outDir: '/out',
    reportPath: '/data/reports/job-1-1766750400.txt',
    ...patch,
  };
}

/** A lookup that shows the key and its values, so tests see which text was chosen. */
export const keyT: Translate = (key, vars) => (vars ? `${key}${JSON.stringify(vars)}` : key);
