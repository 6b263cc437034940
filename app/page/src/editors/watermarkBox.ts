// Geometry of the watermark box editor, in fractions of the output picture:
// the centre limits that keep the mark inside the margin, the snap targets of
// the nine anchors and the snapping itself.

/** The mark's box [x, y, w, h] in the last preview, fractions of the output. */
export type WmBox = readonly [number, number, number, number];

export interface BoxGeometry {
  /** centre limits: cx in [hx, 1 - hx], cy in [hy, 1 - hy] */
  hx: number;
  hy: number;
  /** snap targets of the left/middle/right columns and top/middle/bottom rows */
  xs: [number, number, number];
  ys: [number, number, number];
}

/** Screen pixels within which a drag snaps to a target. */
export const SNAP_PX = 8;

export function boxGeometry(box: WmBox, frameW: number, frameH: number, marginPct: number): BoxGeometry {
  const [, , bw, bh] = box;
  const m = (marginPct / 100) * Math.min(frameW, frameH);
  const ax = m / frameW;
  const ay = m / frameH;
  return {
    hx: Math.min(0.5, bw / 2 + ax),
    hy: Math.min(0.5, bh / 2 + ay),
    xs: [Math.min(0.5, ax + bw / 2), 0.5, Math.max(0.5, 1 - ax - bw / 2)],
    ys: [Math.min(0.5, ay + bh / 2), 0.5, Math.max(0.5, 1 - ay - bh / 2)],
  };
}

/** The nearest target within 8 screen pixels (the later one on a tie), else v. */
export function snapToTarget(v: number, targets: readonly number[], sizePx: number): number {
  const reach = SNAP_PX / sizePx;
  let best = v;
  let bestD = Infinity;
  for (const t of targets) {
    const d = Math.abs(t - v);
    if (d <= reach && d <= bestD) {
      best = t;
      bestD = d;
    }
  }
  return best;
}

export function clampCentre(g: BoxGeometry, cx: number, cy: number): [number, number] {
  return [Math.min(1 - g.hx, Math.max(g.hx, cx)), Math.min(1 - g.hy, Math.max(g.hy, cy))];
}

/** The centre for a drag: press centre plus the pointer's travel, snapped unless free, then clamped. */
export function dragCentre(
  g: BoxGeometry,
  start: readonly [number, number],
  dxPx: number,
  dyPx: number,
  layerW: number,
  layerH: number,
  free: boolean,
): [number, number] {
  let cx = start[0] + dxPx / layerW;
  let cy = start[1] + dyPx / layerH;
  if (!free) {
    cx = snapToTarget(cx, g.xs, layerW);
    cy = snapToTarget(cy, g.ys, layerH);
  }
  return clampCentre(g, cx, cy);
}

export const boxCentre = (box: WmBox): [number, number] => [box[0] + box[2] / 2, box[1] + box[3] / 2];

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** The centre after an arrow key, or null for other keys: 1 % steps, 0.1 % with Shift. */
export function nudgeCentre(
  g: BoxGeometry,
  from: readonly [number, number],
  key: string,
  fine: boolean,
): [number, number] | null {
  const dir = ARROWS[key];
  if (!dir) return null;
  const step = fine ? 0.001 : 0.01;
  return clampCentre(g, from[0] + dir[0] * step, from[1] + dir[1] * step);
}
