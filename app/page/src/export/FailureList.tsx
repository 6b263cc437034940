import { fileNameOf } from '../format';
import type { ItemOutcome } from '../shell/types';

/** The first `max` failed pictures: file name (full path on hover) and error. */
export function FailureList({ failures, max }: { failures: ItemOutcome[]; max: number }) {
  return (
    <ul className="job-failures">
      {failures.slice(0, max).map((o) => (
        <li key={`${o.index}:${o.input}`}>
          <span className="job-path" title={o.input}>
            {fileNameOf(o.input)}
          </span>
          <span className="job-error">{o.error}</span>
        </li>
      ))}
    </ul>
  );
}
