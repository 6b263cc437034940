// Crop geometry shared by every crop control. It does the export's own
// arithmetic, so the frame the user sees is the frame that is cut.
import type { CropAspect, CropOptions, CropRect } from '../shell/types';

export interface PixelRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Halves go towards +infinity, as the export rounds. */
const round = (v: number) => Math.floor(v + 0.5);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function gcd(a: number, b: number): number {
  let x = Math.abs(a);
  let y = Math.abs(b);
  while (y !== 0) [x, y] = [y, x % y];
  return x;
}

/** The ratio in lowest terms, or null unless the aspect is a ratio with both sides positive. */
export function reducedRatio(aspect: CropAspect): [number, number] | null {
  if (aspect.kind !== 'ratio' || !(aspect.w > 0) || !(aspect.h > 0)) return null;
  const g = Math.max(1, gcd(aspect.w, aspect.h));
  return [aspect.w / g, aspect.h / g];
}

/** The largest rw:rh rectangle inside boxW × boxH, in whole pixels. */
export function fitRatioInBox(boxW: number, boxH: number, rw: number, rh: number): [number, number] {
  const g = Math.max(1, gcd(rw, rh));
  const a = rw / g;
  const b = rh / g;
  const n = Math.min(Math.floor(boxW / a), Math.floor(boxH / b));
  if (n >= 1) return [n * a, n * b];
  const r = rw / rh;
  if (boxW / boxH > r) return [Math.min(boxW, Math.max(1, round(boxH * r))), boxH];
  return [boxW, Math.min(boxH, Math.max(1, round(boxW / r)))];
}

/** The pixel rectangle that `crop` selects in a W × H upright picture: inside it and at least 1 × 1. */
export function cropRectPixels(W: number, H: number, crop: CropOptions): PixelRect {
  if (!crop.enabled || W === 0 || H === 0) return { x: 0, y: 0, w: W, h: H };
  const { x, y, w, h } = crop.rect;
  let left = 0;
  let top = 0;
  let right = 1;
  let bottom = 1;
  if ([x, y, w, h].every((v) => Number.isFinite(v))) {
    left = clamp(x, 0, 1);
    top = clamp(y, 0, 1);
    right = clamp(x + w, 0, 1);
    bottom = clamp(y + h, 0, 1);
  }
  let x0 = Math.min(round(left * W), W - 1);
  let y0 = Math.min(round(top * H), H - 1);
  const x1 = clamp(round(right * W), x0 + 1, W);
  const y1 = clamp(round(bottom * H), y0 + 1, H);
  let fw = x1 - x0;
  let fh = y1 - y0;
  const aspect = crop.aspect;
  if (aspect.kind === 'ratio' && aspect.w > 0 && aspect.h > 0) {
    const [rw, rh] = fitRatioInBox(fw, fh, aspect.w, aspect.h);
    x0 += Math.floor((fw - rw) / 2);
    y0 += Math.floor((fh - rh) / 2);
    fw = rw;
    fh = rh;
  }
  return { x: x0, y: y0, w: fw, h: fh };
}

export function cropRectFractions(rect: PixelRect, W: number, H: number): CropRect {
  return { x: rect.x / W, y: rect.y / H, w: rect.w / W, h: rect.h / H };
}

export function croppedSize(W: number, H: number, crop: CropOptions): [number, number] {
  const r = cropRectPixels(W, H, crop);
  return [r.w, r.h];
}
