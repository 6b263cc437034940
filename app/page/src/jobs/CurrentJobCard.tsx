// The current or last export job in the jobs view: status, progress, figures,
// its folder and report.
import { formatBytes } from '../format';
import type { Translate } from '../i18n';
import { revealInFinder } from '../shell/commands';
import type { BatchJobState } from '../state/batchJob';
import { CountFigures } from '../export/CountFigures';
import { Figure } from '../export/Figure';
import { ProgressBar } from '../export/ProgressBar';
import { isRunning, sizeChangeText, viewFigures } from '../export/jobFigures';

export interface CurrentJobCardProps {
  job: BatchJobState;
  t: Translate;
  onCancel: () => void;
  /** Page clock in milliseconds. */
  now: number;
  /** The application's resident size, once known. */
  rssBytes: number | null;
}

// Failures of these reveals are left to the page's unhandled-rejection hook,
// which logs them; the card itself shows no hint.
const reveal = (path: string) => void revealInFinder(path);

export function CurrentJobCard({ job, t, onCancel, now, rssBytes }: CurrentJobCardProps) {
  const running = isRunning(job);
  const f = viewFigures(job, now);
  const s = job.summary;
  return (
    <section className="card jobs-card jobs-current">
      <div className="jobs-current-head">
        <div>
          <span className={`job-badge is-${f.tone}`}>{t(f.statusKey)}</span>
          {job.outDir && <div className="job-path jobs-muted">{job.outDir}</div>}
        </div>
        {running && (
          <button type="button" onClick={onCancel} disabled={job.status === 'cancelling'}>
            {t('job.cancel')}
          </button>
        )}
      </div>
      <ProgressBar percent={f.percent} warning={f.cancelled} />
      <div className="job-figures">
        <CountFigures f={f} summary={s} t={t} />
        {running && rssBytes !== null && <Figure value={formatBytes(rssBytes)} label={t('job.appMemory')} />}
        {s && s.succeeded > 0 && (
          <Figure
            wide
            value={`${formatBytes(s.inputBytes)} → ${formatBytes(s.outputBytes)}`}
            label={
              s.inputBytes > 0
                ? `${t('job.totalChange')} (${sizeChangeText(s.inputBytes, s.outputBytes)})`
                : t('job.totalChange')
            }
          />
        )}
      </div>
      {f.cancelled && <p className="job-hint is-warning">{t('job.cancelNote')}</p>}
      {!running && s && (
        <>
          {s.autocenterWhole > 0 && <p className="job-hint">{t('ac.summaryWhole', { n: s.autocenterWhole })}</p>}
          {s.refineMissing > 0 && <p className="job-hint">{t('ref.summaryMissing', { n: s.refineMissing })}</p>}
        </>
      )}
      {!running && (job.outDir || job.reportPath) && (
        <div className="job-actions is-start">
          {job.outDir && (
            <button type="button" onClick={() => reveal(job.outDir)}>
              {t('job.showFolder')}
            </button>
          )}
          {job.reportPath && (
            <button type="button" onClick={() => reveal(job.reportPath as string)}>
              {t('job.openReport')}
            </button>
          )}
        </div>
      )}
    </section>
  );
}
