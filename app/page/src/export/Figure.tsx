import type { ReactNode } from 'react';

/** Colour of a figure's value. */
export type FigureTone = 'success' | 'error' | 'warning';

/** One figure of a job: its value over its label. */
export function Figure({ value, label, tone }: { value: ReactNode; label: ReactNode; tone?: FigureTone }) {
  return (
    <div className="job-figure">
      <div className={`job-figure-value${tone ? ` is-${tone}` : ''}`}>{value}</div>
      <div className="job-figure-label">{label}</div>
    </div>
  );
}
