// The modal sheet that follows a running export over the workspace and, once
// the job is done, offers its folder, its report and the jobs view.
import { useCallback, useEffect, useRef, useState } from 'react';
import { fileNameOf, formatBytes } from '../format';
import type { Translate } from '../i18n';
import { useKeyLayer } from '../layout/keyLayers';
import type { BatchJobState } from '../state/batchJob';
import { CountFigures } from './CountFigures';
import { FailureList } from './FailureList';
import { Figure } from './Figure';
import { ProgressBar } from './ProgressBar';
import { useReveal } from './hooks/useReveal';
import { isRunning, sheetFigures } from './jobFigures';
import './export.css';

/** Failed pictures listed in the sheet; the jobs view lists more. */
export const SHEET_FAILURES = 5;
const TICK_MS = 500;

export interface JobSheetProps {
  job: BatchJobState;
  t: Translate;
  onCancel: () => void;
  onClose: () => void;
  onOpenJobs: () => void;
}

export function JobSheet({ job, t, onCancel, onClose, onOpenJobs }: JobSheetProps) {
  const running = isRunning(job);
  const { failed: openFailed, reveal } = useReveal();
  const keepEditing = useRef<HTMLButtonElement>(null);

  // The elapsed time is read at every draw. While running, a timer draws the
  // sheet again TICK_MS after its last draw: the figure is never older than
  // that, and while the job's redraws come faster the timer adds no repaint
  // of the window of its own.
  const now = Date.now();
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setTick((n) => n + 1), TICK_MS);
    return () => clearTimeout(timer);
  });

  useEffect(() => {
    if (!running) keepEditing.current?.focus();
  }, [running]);

  // The sheet is the topmost key layer while it is open, so the workspace's
  // keys never act behind it; Escape closes it once the job has ended.
  const latest = useRef({ running, onClose });
  latest.current = { running, onClose };
  const onKey = useCallback((e: KeyboardEvent) => {
    if (e.key !== 'Escape' || latest.current.running) return;
    e.preventDefault();
    latest.current.onClose();
  }, []);
  useKeyLayer(true, onKey);

  const f = sheetFigures(job, now);
  const s = job.summary;
  const newest = job.recent[0];
  const label = t(f.statusKey);

  return (
    <div className="job-sheet-veil">
      <div className="job-sheet" role="dialog" aria-modal="true" aria-label={label}>
        <div className="job-sheet-head">
          <span className={`job-badge is-${f.tone}`}>{label}</span>
          <h2>{t('sheet.title', { n: f.processed, total: job.total })}</h2>
        </div>
        <ProgressBar percent={f.percent} warning={f.cancelled} />

        <div className="job-figures">
          <CountFigures f={f} summary={s} t={t} />
          {s && s.succeeded > 0 && (
            <Figure
              wide
              value={`${formatBytes(s.inputBytes)} → ${formatBytes(s.outputBytes)}`}
              label={t('job.totalChange')}
            />
          )}
        </div>

        {running && newest && (
          <p className="job-current job-path" title={newest.input}>
            {fileNameOf(newest.input)}
            {newest.ok && newest.output ? ` → ${fileNameOf(newest.output)}` : ''}
          </p>
        )}

        {f.cancelled && <p className="job-hint is-warning">{t('job.cancelNote')}</p>}

        {!running && f.failed > 0 && (
          <FailureList failures={job.failures} max={SHEET_FAILURES} />
        )}

        {!running && (
          <>
            {job.targetMissed > 0 && <p className="job-hint">{t('sheet.targetMissed', { n: job.targetMissed })}</p>}
            {s && s.autocenterWhole > 0 && <p className="job-hint">{t('ac.summaryWhole', { n: s.autocenterWhole })}</p>}
            {s && s.refineMissing > 0 && <p className="job-hint">{t('ref.summaryMissing', { n: s.refineMissing })}</p>}
          </>
        )}

        <div className="job-actions">
          {running ? (
            <button type="button" onClick={onCancel} disabled={job.status === 'cancelling'}>
              {t('job.cancel')}
            </button>
          ) : (
            <>
              {job.outDir && (
                <button type="button" onClick={() => reveal(job.outDir)}>
                  {t('job.showFolder')}
                </button>
              )}
              {job.reportPath && (
                <button type="button" onClick={() => reveal(job.reportPath as string)}>
                  {t(f.failed > 0 ? 'job.openReport' : 'sheet.openReportOk')}
                </button>
              )}
              <button type="button" onClick={onOpenJobs}>
                {t('sheet.viewJobs')}
              </button>
              <button type="button" className="primary" ref={keepEditing} onClick={onClose}>
                {t('sheet.keepEditing')}
              </button>
            </>
          )}
        </div>
        {!running && !job.reportPath && f.failed === 0 && <p className="job-hint">{t('sheet.noReport')}</p>}
        {openFailed && (
          <p className="job-hint is-error" role="alert">
            {t('job.openFailed')}
          </p>
        )}
        <p className="job-hint">{t('sheet.stay')}</p>
      </div>
    </div>
  );
}
