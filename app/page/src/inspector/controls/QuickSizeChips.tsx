import type { ReactNode } from 'react';
import { QuickSizes } from '../../options';

export interface QuickSizeChipsProps {
  /** the group's accessible name */
  label: string;
  /** the size now set; the chip of the same size shows pressed */
  width: number;
  height: number;
  onPick(width: number, height: number): void;
  /** more buttons at the end of the row */
  children?: ReactNode;
}

/** The ready-made sizes as a row of chips ("1200×1200"). */
export function QuickSizeChips({ label, width, height, onPick, children }: QuickSizeChipsProps) {
  return (
    <div className="insp-chips" role="group" aria-label={label}>
      {QuickSizes.map((s) => (
        <button
          key={s.id}
          type="button"
          className="insp-chip"
          aria-pressed={width === s.width && height === s.height}
          onClick={() => onPick(s.width, s.height)}
        >
          {s.width}×{s.height}
        </button>
      ))}
      {children}
    </div>
  );
}
