import { useId } from 'react';
import type { Rgb } from '../../shell/types';
import { hexToRgb, rgbToHex } from '../../format';

/** A colour input for an [r, g, b] value. */
export function ColorField({ label, value, onChange }: { label: string; value: Rgb; onChange(v: Rgb): void }) {
  const id = useId();
  return (
    <div className="insp-color">
      <label htmlFor={id}>{label}</label>
      <input id={id} type="color" value={rgbToHex(value)} onChange={(e) => onChange(hexToRgb(e.target.value))} />
    </div>
  );
}
