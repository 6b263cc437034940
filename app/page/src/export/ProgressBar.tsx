/** The job's progress bar; warning colour for a cancelled job. */
export function ProgressBar({ percent, warning }: { percent: number; warning: boolean }) {
  return (
    <div
      className={`job-progress${warning ? ' is-warning' : ''}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <div className="job-progress-fill" style={{ width: `${percent}%` }} />
    </div>
  );
}
