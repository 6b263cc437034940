import type { ReactNode } from 'react';

/** Colour of a figure's value. */
export type FigureTone = 'success' | 'error' | 'warning';

/** One figure of a job: its value over its label; a wide one takes two columns (sizes "9.2 MB → 1.2 MB"). */
export function Figure(props: { value: ReactNode; label: ReactNode; tone?: FigureTone; wide?: boolean }) {
  const { value, label, tone, wide } = props;
  return (
    <div className={wide ? 'job-figure is-wide' : 'job-figure'}>
      <div className={`job-figure-value${tone ? ` is-${tone}` : ''}`}>{value}</div>
      <div className="job-figure-label">{label}</div>
    </div>
  );
}
