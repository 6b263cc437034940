// Frame operations of the crop editor and the crop panel, in whole pixels of
// the upright picture. With a locked ratio every result keeps it exactly, in
// whole multiples of the reduced ratio wherever they fit, and never leaves the
// picture.
import type { CropAspect } from '../shell/types';
import { cropRectFractions, cropRectPixels, reducedRatio } from '../options';

export interface Frame {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export const HANDLES: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/** A reduced ratio [a, b], or null for a free shape. */
export type Ratio = readonly [number, number] | null;

/** The picture the frame lives in. */
export interface Picture {
  W: number;
  H: number;
}

/** Nearest integer, halves up. */
const round = (v: number) => Math.floor(v + 0.5);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The common step of the ratio operations: the ratio size for a wanted width `len`. */
export function fitRatioToLength(len: number, a: number, b: number, maxW: number, maxH: number): [number, number] {
  let n = Math.floor(Math.min(len / a, maxW / a, maxH / b));
  if (n < 1 && maxW >= a && maxH >= b) n = 1;
  if (n >= 1) return [n * a, n * b];
  const w = clamp(round(len), 1, Math.max(1, Math.floor(maxW)));
  const h = clamp(round((w * b) / a), 1, Math.max(1, Math.floor(maxH)));
  return [w, h];
}

export function moveFrame(pic: Picture, f: Frame, dx: number, dy: number): Frame {
  return {
    x: clamp(f.x + round(dx), 0, pic.W - f.w),
    y: clamp(f.y + round(dy), 0, pic.H - f.h),
    w: f.w,
    h: f.h,
  };
}

/** The ratio frame grown from the fixed corner (x0, y0) towards the pointer; the further pull wins. */
function cornerFit(
  pic: Picture,
  [a, b]: readonly [number, number],
  x0: number,
  y0: number,
  sx: number,
  sy: number,
  px: number,
  py: number,
): Frame {
  const r = a / b;
  const dw = Math.max(0, (px - x0) * sx);
  const dh = Math.max(0, (py - y0) * sy);
  const roomX = sx > 0 ? pic.W - x0 : x0;
  const roomY = sy > 0 ? pic.H - y0 : y0;
  const len = Math.min(Math.max(dw, dh * r), roomX, roomY * r);
  const [fw, fh] = fitRatioToLength(len, a, b, roomX, roomY);
  return { x: sx > 0 ? x0 : x0 - fw, y: sy > 0 ? y0 : y0 - fh, w: fw, h: fh };
}

export function resizeFrame(pic: Picture, ratio: Ratio, start: Frame, handle: Handle, pxIn: number, pyIn: number): Frame {
  const { W, H } = pic;
  const px = clamp(round(pxIn), 0, W);
  const py = clamp(round(pyIn), 0, H);
  const right = start.x + start.w;
  const bottom = start.y + start.h;
  const hasW = handle.includes('w');
  const hasE = handle.includes('e');
  const hasN = handle.includes('n');
  const hasS = handle.includes('s');

  if (!ratio) {
    let left = start.x;
    let top = start.y;
    let r = right;
    let btm = bottom;
    if (hasW) left = clamp(px, 0, r - 1);
    if (hasE) r = clamp(px, left + 1, W);
    if (hasN) top = clamp(py, 0, btm - 1);
    if (hasS) btm = clamp(py, top + 1, H);
    return { x: left, y: top, w: r - left, h: btm - top };
  }

  const [a, b] = ratio;
  const rr = a / b;
  if ((hasE || hasW) && (hasN || hasS)) {
    const x0 = hasE ? start.x : right;
    const y0 = hasS ? start.y : bottom;
    return cornerFit(pic, ratio, x0, y0, hasE ? 1 : -1, hasS ? 1 : -1, px, py);
  }
  if (hasE || hasW) {
    const x0 = hasE ? start.x : right;
    const cy = start.y + start.h / 2;
    const room = hasE ? W - x0 : x0;
    const tallest = 2 * Math.min(cy, H - cy);
    const len = Math.min(Math.max(0, hasE ? px - x0 : x0 - px), room, tallest * rr);
    const [fw, fh] = fitRatioToLength(len, a, b, room, tallest);
    return { x: hasE ? x0 : x0 - fw, y: clamp(round(cy - fh / 2), 0, H - fh), w: fw, h: fh };
  }
  const y0 = hasS ? start.y : bottom;
  const cx = start.x + start.w / 2;
  const room = hasS ? H - y0 : y0;
  const widest = 2 * Math.min(cx, W - cx);
  const len = Math.min(Math.max(0, hasS ? py - y0 : y0 - py), room, widest / rr);
  const [fw, fh] = fitRatioToLength(len * rr, a, b, widest, room);
  return { x: clamp(round(cx - fw / 2), 0, W - fw), y: hasS ? y0 : y0 - fh, w: fw, h: fh };
}

export function drawFrame(pic: Picture, ratio: Ratio, x0In: number, y0In: number, pxIn: number, pyIn: number): Frame {
  const { W, H } = pic;
  const x0 = clamp(round(x0In), 0, W);
  const y0 = clamp(round(y0In), 0, H);
  const px = clamp(round(pxIn), 0, W);
  const py = clamp(round(pyIn), 0, H);
  if (!ratio) {
    const left = Math.min(Math.min(x0, px), W - 1);
    const top = Math.min(Math.min(y0, py), H - 1);
    return {
      x: left,
      y: top,
      w: Math.max(1, Math.min(Math.max(x0, px), W) - left),
      h: Math.max(1, Math.min(Math.max(y0, py), H) - top),
    };
  }
  // A start on the right or bottom edge grows the frame back into the picture.
  const sx = px >= x0 && x0 < W ? 1 : -1;
  const sy = py >= y0 && y0 < H ? 1 : -1;
  return cornerFit(pic, ratio, x0, y0, sx, sy, px, py);
}

export type FrameField = 'x' | 'y' | 'w' | 'h';

/** The crop panel's pixel fields. With a ratio the top-left corner stays. */
export function setFrameField(pic: Picture, ratio: Ratio, f: Frame, field: FrameField, value: number): Frame {
  const { W, H } = pic;
  const n = round(value);
  if (field === 'x') return { ...f, x: clamp(n, 0, W - f.w) };
  if (field === 'y') return { ...f, y: clamp(n, 0, H - f.h) };
  if (!ratio) {
    if (field === 'w') return { ...f, w: clamp(n, 1, W - f.x) };
    return { ...f, h: clamp(n, 1, H - f.y) };
  }
  const [a, b] = ratio;
  const wanted = field === 'w' ? n : (n * a) / b;
  const [w, h] = fitRatioToLength(Math.min(wanted, W - f.x, ((H - f.y) * a) / b), a, b, W - f.x, H - f.y);
  return { x: f.x, y: f.y, w, h };
}

/** The new ratio fitted inside the current frame and centred in it. */
export function applyAspectToFrame(pic: Picture, f: Frame, aspect: CropAspect): Frame {
  return cropRectPixels(pic.W, pic.H, { enabled: true, aspect, rect: cropRectFractions(f, pic.W, pic.H) });
}

/** Turns the frame 90° about its centre, shrunk to fit the picture. */
export function swapFrameOrientation(pic: Picture, f: Frame): Frame {
  const { W, H } = pic;
  const cx = f.x + f.w / 2;
  const cy = f.y + f.h / 2;
  const s = Math.min(1, W / f.h, H / f.w);
  const w = Math.max(1, Math.floor(f.h * s));
  const h = Math.max(1, Math.floor(f.w * s));
  return { x: clamp(round(cx - w / 2), 0, W - w), y: clamp(round(cy - h / 2), 0, H - h), w, h };
}

export function flipAspect(aspect: CropAspect): CropAspect {
  return aspect.kind === 'ratio' ? { kind: 'ratio', w: aspect.h, h: aspect.w } : aspect;
}

/** A ratio whose reduced numbers differ (1:1 and free have no orientation). */
export function hasOrientation(aspect: CropAspect): boolean {
  const r = reducedRatio(aspect);
  return r !== null && r[0] !== r[1];
}

/** Arrow-key step: 1 % of the longer side, 0.1 % with Shift, at least 1 pixel. */
export function nudgeStep(pic: Picture, fine: boolean): number {
  return Math.max(1, round(Math.max(pic.W, pic.H) * (fine ? 0.001 : 0.01)));
}
