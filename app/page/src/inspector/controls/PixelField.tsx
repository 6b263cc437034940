import { useId, useState } from 'react';
import { digitsOnly } from './fieldValues';

export interface PixelFieldProps {
  label: string;
  value: number | null;
  disabled?: boolean;
  onCommit(v: number): void;
}

/** A whole-number field that commits on Enter or when left; Escape drops the typing. */
export function PixelField({ label, value, disabled, onCommit }: PixelFieldProps) {
  const id = useId();
  const [typing, setTyping] = useState<string | null>(null);
  const commit = () => {
    if (typing !== null && typing !== '') onCommit(Number(typing));
    setTyping(null);
  };
  return (
    <div className="insp-px">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="text"
        inputMode="numeric"
        disabled={disabled}
        value={typing ?? (value === null ? '' : String(value))}
        onChange={(e) => setTyping(digitsOnly(e.target.value))}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
          else if (e.key === 'Escape') {
            e.stopPropagation();
            setTyping(null);
          }
        }}
      />
    </div>
  );
}
