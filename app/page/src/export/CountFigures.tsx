import { formatDuration } from '../format';
import type { Translate } from '../i18n';
import type { BatchSummary } from '../shell/types';
import { Figure } from './Figure';
import type { JobFigures } from './jobFigures';

/**
 * The counting figures the sheet and the jobs view open with: total,
 * completed, failed, skipped (once there is a summary) and elapsed time.
 */
export function CountFigures({ f, summary, t }: { f: JobFigures; summary: BatchSummary | null; t: Translate }) {
  return (
    <>
      <Figure value={f.total} label={t('job.total')} />
      <Figure value={f.completed} label={t('job.completed')} tone="success" />
      <Figure value={f.failed} label={t('job.failed')} tone={f.failed > 0 ? 'error' : undefined} />
      {summary && (
        <Figure
          value={summary.skipped}
          label={t('job.cancelledCount')}
          tone={summary.skipped > 0 ? 'warning' : undefined}
        />
      )}
      <Figure value={formatDuration(f.elapsedMs)} label={t('job.elapsed')} />
    </>
  );
}
