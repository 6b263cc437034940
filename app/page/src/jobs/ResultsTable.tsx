// The newest outcomes of the current job: file, size before and after, change.
import { fileNameOf, formatBytes } from '../format';
import type { Translate } from '../i18n';
import type { ItemOutcome } from '../shell/types';
import { sizeChangeText } from '../export/jobFigures';

/** Rows the results table shows at most. */
export const RESULT_ROWS = 300;

const before = (o: ItemOutcome) => (o.inWidth > 0 ? `${o.inWidth}×${o.inHeight} · ${formatBytes(o.inBytes)}` : '–');
const after = (o: ItemOutcome) => (o.ok ? `${o.outWidth}×${o.outHeight} · ${formatBytes(o.outBytes)}` : '–');

export function ResultsTable({ recent, t }: { recent: ItemOutcome[]; t: Translate }) {
  const rows = recent.slice(0, RESULT_ROWS);
  return (
    <>
      <table className="jobs-results">
        <thead>
          <tr>
            <th scope="col">{t('job.file')}</th>
            <th scope="col">{t('job.before')}</th>
            <th scope="col">{t('job.after')}</th>
            <th scope="col">{t('job.change')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((o) => (
            <tr key={`${o.index}:${o.input}`} className={o.ok ? undefined : 'is-failed'}>
              <td>
                <div className="job-path" title={o.input}>
                  {fileNameOf(o.input)}
                </div>
                {o.ok ? (
                  <div className="jobs-muted">
                    {'→ '}
                    <span className="job-path" title={o.output ?? undefined}>
                      {fileNameOf(o.output ?? '')}
                    </span>
                    {o.renamed && ` · ${t('job.renamed')}`}
                  </div>
                ) : (
                  <div className="job-error">{o.error}</div>
                )}
              </td>
              <td>{before(o)}</td>
              <td>{after(o)}</td>
              <td>{o.ok ? sizeChangeText(o.inBytes, o.outBytes) : '–'}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {recent.length > rows.length && <p className="job-hint">{t('job.moreHidden', { n: rows.length })}</p>}
    </>
  );
}
