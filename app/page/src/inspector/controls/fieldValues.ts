// How the inspector's typed fields read what the user typed.

/** A size field: a whole number 0..max (20000 by default); anything unreadable is 0. */
export function readWhole(text: string, max = 20000, min = 0): number {
  const v = Math.trunc(Number(text.trim()));
  if (!Number.isFinite(v)) return min;
  return Math.min(max, Math.max(min, v));
}

/** Snapped to the step (kept to decimals + 2 places) and clamped. */
export function snapToStep(v: number, step: number, decimals: number, min: number, max: number): number {
  const snapped = Number((Math.round(v / step) * step).toFixed(decimals + 2));
  return Math.min(max, Math.max(min, snapped));
}

/**
 * A slider row's typed value: trimmed, the first "," read as ".", a leading
 * "+" dropped; null unless it is a finite number, else snapped and clamped.
 */
export function readSliderText(text: string, step: number, decimals: number, min: number, max: number): number | null {
  const s = text.trim().replace(',', '.').replace(/^\+/, '');
  if (s === '') return null;
  const v = Number(s);
  if (!Number.isFinite(v)) return null;
  return snapToStep(v, step, decimals, min, max);
}

/** The value as the number field shows it. */
export function sliderText(v: number, decimals: number, plus: boolean): string {
  const s = v.toFixed(decimals);
  return plus && v > 0 ? `+${s}` : s;
}

/** A pixel field keeps digits only. */
export const digitsOnly = (text: string) => text.replace(/\D+/g, '');
