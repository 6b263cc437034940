// Finished jobs from the history, with filter chips and one open entry at a time.
import { useState } from 'react';
import { formatBytes, formatDuration } from '../format';
import type { Translate } from '../i18n';
import type { JobRecord } from '../shell/types';
import { Figure } from '../export/Figure';
import { useReveal } from '../export/hooks/useReveal';
import { HISTORY_LABEL, historyClass, sizeChangeText, type HistoryClass } from '../export/jobFigures';

export type HistoryFilter = 'all' | HistoryClass;

const FILTERS: { id: HistoryFilter; key: string }[] = [
  { id: 'all', key: 'job.filterAll' },
  { id: 'done', key: 'job.filterDone' },
  { id: 'errors', key: 'job.filterErrors' },
  { id: 'cancelled', key: 'job.filterCancelled' },
];

/** An entry's identity: ids repeat across a start-up renumbering, so the start time goes with it. */
const entryKey = (rec: JobRecord) => `${rec.id}-${rec.startedAt}`;

/** The start time (Unix seconds) as a local date and time of the page language. */
export function formatStartedAt(startedAt: number, lang: 'th' | 'en'): string {
  return new Date(startedAt * 1000).toLocaleString(lang === 'th' ? 'th-TH' : 'en-GB');
}

export interface HistoryListProps {
  list: JobRecord[];
  t: Translate;
  lang: 'th' | 'en';
}

export function HistoryList({ list, t, lang }: HistoryListProps) {
  const [filter, setFilter] = useState<HistoryFilter>('all');
  const [openKey, setOpenKey] = useState<string | null>(null);
  const { failed: openFailed, reveal, clearHint } = useReveal();
  if (list.length === 0) return null;

  const countOf = (id: HistoryFilter) =>
    id === 'all' ? list.length : list.filter((rec) => historyClass(rec) === id).length;
  const shown = filter === 'all' ? list : list.filter((rec) => historyClass(rec) === filter);

  return (
    <section className="card jobs-card">
      <h2>{t('job.history')}</h2>
      <div className="jobs-chips" role="group" aria-label={t('job.history')}>
        {FILTERS.map((chip) => (
          <button
            key={chip.id}
            type="button"
            className="jobs-chip"
            aria-pressed={filter === chip.id}
            onClick={() => setFilter(chip.id)}
          >
            {t(chip.key)} · {countOf(chip.id)}
          </button>
        ))}
      </div>
      {shown.length === 0 && <p className="jobs-muted">{t('job.noMatch')}</p>}
      <ul className="jobs-history">
        {shown.map((rec) => {
          const key = entryKey(rec);
          const open = openKey === key;
          return (
            <li key={key} className="jobs-entry">
              <button
                type="button"
                className="jobs-entry-row"
                aria-expanded={open}
                onClick={() => {
                  setOpenKey(open ? null : key);
                  clearHint();
                }}
              >
                <span className="jobs-entry-id">
                  #{rec.id} · {formatStartedAt(rec.startedAt, lang)}
                </span>
                <span className={`job-badge is-${historyClass(rec) === 'done' ? 'success' : 'warning'}`}>
                  {t(HISTORY_LABEL[historyClass(rec)])}
                </span>
                <span className="jobs-entry-summary">{entrySummary(rec, t)}</span>
                <span className="jobs-chevron" aria-hidden="true">
                  {open ? '▾' : '▸'}
                </span>
              </button>
              {open && <EntryDetail rec={rec} t={t} reveal={reveal} openFailed={openFailed} />}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** "12/14 Completed · 2 Failed · 1.2 s" and the like. */
export function entrySummary(rec: JobRecord, t: Translate): string {
  let text = `${rec.succeeded}/${rec.total} ${t('job.completed')}`;
  if (rec.failed > 0) text += ` · ${rec.failed} ${t('job.failed')}`;
  if (rec.skipped > 0) text += ` · ${rec.skipped} ${t('job.cancelledCount')}`;
  return `${text} · ${formatDuration(rec.elapsedMs)}`;
}

interface EntryDetailProps {
  rec: JobRecord;
  t: Translate;
  reveal: (path: string) => void;
  openFailed: boolean;
}

function EntryDetail({ rec, t, reveal, openFailed }: EntryDetailProps) {
  return (
    <div className="jobs-entry-detail">
      <div className="job-figures">
        <Figure value={rec.total} label={t('job.total')} />
        <Figure value={rec.succeeded} label={t('job.completed')} tone="success" />
        <Figure value={rec.failed} label={t('job.failed')} tone={rec.failed > 0 ? 'error' : undefined} />
        <Figure value={rec.skipped} label={t('job.cancelledCount')} tone={rec.skipped > 0 ? 'warning' : undefined} />
        <Figure value={formatDuration(rec.elapsedMs)} label={t('job.elapsed')} />
        {rec.succeeded > 0 && rec.inputBytes > 0 && (
          <Figure
            wide
            value={`${formatBytes(rec.inputBytes)} → ${formatBytes(rec.outputBytes)}`}
            label={`${t('job.totalChange')} (${sizeChangeText(rec.inputBytes, rec.outputBytes)})`}
          />
        )}
      </div>
      <p className="job-path">
        {t('job.outFolder')}: {rec.outDir}
      </p>
      {rec.cancelled && <p className="job-hint is-warning">{t('job.cancelNote')}</p>}
      <div className="job-actions is-start">
        {rec.outDir && (
          <button type="button" onClick={() => reveal(rec.outDir)}>
            {t('job.showFolder')}
          </button>
        )}
        {rec.reportPath ? (
          <button type="button" onClick={() => reveal(rec.reportPath as string)}>
            {t('job.openReport')}
          </button>
        ) : (
          <span className="jobs-muted">{t('job.noReportOld')}</span>
        )}
      </div>
      {openFailed && (
        <p className="job-hint is-error" role="alert">
          {t('job.openFailed')}
        </p>
      )}
    </div>
  );
}
