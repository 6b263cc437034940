import { useId } from 'react';

export interface WatermarkSliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  unit: string;
  /** the value is shown multiplied by this (opacity 0..1 as percent) */
  scale?: number;
  onChange(v: number): void;
}

/** "Label: value unit" over a slider. */
export function WatermarkSlider({ label, value, min, max, step, unit, scale = 1, onChange }: WatermarkSliderProps) {
  const id = useId();
  return (
    <div className="insp-wmslider">
      <label htmlFor={id}>
        <span>
          {label}: <b>{Math.round(value * scale * 10) / 10}{unit}</b>
        </span>
      </label>
      <input id={id} type="range" min={min} max={max} step={step} value={value} onChange={(e) => onChange(Number(e.target.value))} />
    </div>
  );
}
