import { useId, useRef, useState } from 'react';
import type { Translate } from '../../i18n';
import { readSliderText, sliderText, snapToStep } from './fieldValues';

export interface EnhanceSliderRowProps {
  label: string;
  tip?: string;
  value: number;
  min: number;
  max: number;
  step: number;
  def: number;
  decimals?: number;
  plus?: boolean;
  onChange(v: number): void;
  t: Translate;
}

/** Label, slider, a typed number field and a reset button for one enhance value. */
export function EnhanceSliderRow({ label, tip, value, min, max, step, def, decimals = 0, plus = false, onChange, t }: EnhanceSliderRowProps) {
  const id = useId();
  const [typing, setTyping] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const commit = () => {
    if (typing !== null) {
      const v = readSliderText(typing, step, decimals, min, max);
      if (v !== null) onChange(v);
    }
    setTyping(null);
  };
  const bump = (dir: number) => {
    const typed = typing === null ? null : readSliderText(typing, step, decimals, min, max);
    onChange(snapToStep((typed ?? value) + dir * step, step, decimals, min, max));
    setTyping(null);
  };
  return (
    <div className="insp-slider">
      <label htmlFor={id} title={tip}>
        {label}
      </label>
      <input
        id={id}
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
        onDoubleClick={() => onChange(def)}
      />
      <input
        ref={field}
        className="insp-slider-num"
        type="text"
        aria-label={label}
        value={typing ?? sliderText(value, decimals, plus)}
        onFocus={(e) => e.target.select()}
        onChange={(e) => setTyping(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') field.current?.blur();
          else if (e.key === 'Escape') {
            e.stopPropagation();
            setTyping(null);
            // Leaving must not commit the dropped typing.
            setTimeout(() => field.current?.blur(), 0);
          } else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
            e.preventDefault();
            bump(e.key === 'ArrowUp' ? 1 : -1);
          }
        }}
      />
      <button
        type="button"
        className="insp-reset-one"
        disabled={value === def}
        title={t('enh.resetOne', { name: label })}
        aria-label={t('enh.resetOne', { name: label })}
        onClick={() => onChange(def)}
      >
        ↺
      </button>
    </div>
  );
}
