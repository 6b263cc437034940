// Brush size in proxy pixels and its exponential slider (0..100), so small
// brushes get most of the slider's travel.

/** The largest brush for a proxy: half its long side, within 8..600. */
export function maxBrushSize(proxyW: number, proxyH: number): number {
  return Math.max(8, Math.min(600, Math.round(Math.max(proxyW, proxyH) / 2)));
}

export function sizeFromSlider(position: number, max: number): number {
  return Math.max(2, Math.round(2 * Math.exp((position / 100) * Math.log(max / 2))));
}

export function sliderFromSize(size: number, max: number): number {
  return Math.round((Math.log(Math.max(2, size) / 2) / Math.log(max / 2)) * 100);
}

/** The "]" key. */
export function growSize(size: number, max: number): number {
  return Math.min(max, Math.round(size * 1.18) + 1);
}

/** The "[" key. */
export function shrinkSize(size: number): number {
  return Math.max(2, Math.round(size * 0.85));
}
