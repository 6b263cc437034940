// The "Batch Jobs" view: the current or last export in detail with its
// failures and results, then the history of finished jobs.
import type { Translate } from '../i18n';
import type { BatchJobState } from '../state/batchJob';
import { FailureList } from '../export/FailureList';
import { isRunning } from '../export/jobFigures';
import { CurrentJobCard } from './CurrentJobCard';
import { HistoryList } from './HistoryList';
import { ResultsTable } from './ResultsTable';
import { useHistory } from './hooks/useHistory';
import { useRunningClock } from './hooks/useRunningClock';
import '../export/export.css';
import './jobs.css';

/** Failed pictures the view lists at most. */
export const VIEW_FAILURES = 200;

export interface JobsViewProps {
  job: BatchJobState;
  t: Translate;
  /** Raised by the page root after every finished job; the history is asked again. */
  historyVersion: number;
  onCancel: () => void;
  /** The page language, for the history's dates. */
  lang: 'th' | 'en';
}

export function JobsView({ job, t, historyVersion, onCancel, lang }: JobsViewProps) {
  const history = useHistory(historyVersion);
  const { now, rssBytes } = useRunningClock(isRunning(job));
  return (
    <div className="page jobs-view">
      <h1>{t('job.title')}</h1>
      {job.status === 'idle' ? (
        <section className="card jobs-card">
          <p className="jobs-muted">{t('job.none')}</p>
        </section>
      ) : (
        <>
          <CurrentJobCard job={job} t={t} onCancel={onCancel} now={now} rssBytes={rssBytes} />
          <section className="card jobs-card">
            <h2>{t('job.failures')}</h2>
            {job.failures.length === 0 ? (
              <p className="jobs-muted">{t('job.noFailures')}</p>
            ) : (
              <FailureList failures={job.failures} max={VIEW_FAILURES} />
            )}
          </section>
          <section className="card jobs-card">
            <h2>{t('job.results')}</h2>
            <ResultsTable recent={job.recent} t={t} />
          </section>
        </>
      )}
      <HistoryList list={history} t={t} lang={lang} />
    </div>
  );
}
