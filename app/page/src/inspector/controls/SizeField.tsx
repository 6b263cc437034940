import { useId } from 'react';
import { readWhole } from './fieldValues';

export interface SizeFieldProps {
  label: string;
  value: number;
  onChange(v: number): void;
  /** shown for 0 */
  placeholder: string;
  unit?: string;
}

/** A number field 0..20000; 0 shows empty with the placeholder. */
export function SizeField({ label, value, onChange, placeholder, unit }: SizeFieldProps) {
  const id = useId();
  return (
    <div className="insp-field">
      <label htmlFor={id}>{label}</label>
      <span className="insp-input-unit">
        <input
          id={id}
          type="number"
          min={0}
          max={20000}
          step={1}
          value={value === 0 ? '' : value}
          placeholder={placeholder}
          onChange={(e) => onChange(readWhole(e.target.value))}
        />
        {unit && <span className="insp-unit">{unit}</span>}
      </span>
    </div>
  );
}
