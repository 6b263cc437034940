import { describe, expect, it } from 'vitest';
import { boxGeometry, dragCentre, nudgeCentre, snapToTarget } from './watermarkBox';

// A 1200 × 800 output, margin 3 % (24 px), a mark box 0.2 × 0.1.
const g = boxGeometry([0.4, 0.45, 0.2, 0.1], 1200, 800, 3);

describe('watermark box geometry', () => {
  it('derives the limits and the anchor snap targets from the margin', () => {
    expect(g.hx).toBeCloseTo(0.12);
    expect(g.hy).toBeCloseTo(0.08);
    g.xs.forEach((v, i) => expect(v).toBeCloseTo([0.12, 0.5, 0.88][i]));
    g.ys.forEach((v, i) => expect(v).toBeCloseTo([0.08, 0.5, 0.92][i]));
  });

  it.each([
    // start cx, drag px, free, expected cx (output drawn 600 px wide)
    [0.5, 3, false, 0.5], // 0.505 is within 8 px of the centre
    [0.5, 12, false, 0.52],
    [0.5, 3, true, 0.505],
    [0.5, -1000, false, 0.12],
    [0.5, 228, false, 0.88], // 0.88 snapped from 0.88
  ])('from %d dragged %d px (free %s) gives cx %d', (start, dx, free, want) => {
    const [cx] = dragCentre(g, [start, 0.5], dx, 0, 600, 400, free);
    expect(cx).toBeCloseTo(want, 9);
  });

  it('snaps to the later target on a tie and leaves far values alone', () => {
    expect(snapToTarget(0.5, [0.49, 0.51], 100)).toBe(0.51);
    expect(snapToTarget(0.3, [0.12, 0.5, 0.88], 600)).toBe(0.3);
  });

  it('nudges a custom point by 1 % or 0.1 % with Shift', () => {
    const [x1, y1] = nudgeCentre(g, [0.5, 0.5], 'ArrowLeft', false)!;
    expect([x1, y1].map((v) => +v.toFixed(6))).toEqual([0.49, 0.5]);
    const [x2] = nudgeCentre(g, [0.5, 0.5], 'ArrowLeft', true)!;
    expect(x2).toBeCloseTo(0.499, 9);
    expect(nudgeCentre(g, [0.5, 0.5], 'Enter', false)).toBeNull();
  });

  it('holds a mark wider than the room at the middle of that axis', () => {
    const wide = boxGeometry([0.01, 0.4, 0.98, 0.1], 1200, 800, 3);
    expect(wide.hx).toBe(0.5);
    expect(dragCentre(wide, [0.5, 0.45], 300, 40, 600, 400, true)).toEqual([0.5, 0.55]);
  });
});
