import { describe, expect, it } from 'vitest';
import type { CropAspect, CropOptions, CropRect } from '../shell/types';
import { cropRectPixels, fitRatioInBox, gcd, reducedRatio } from './crop';

const crop = (rect: CropRect, aspect: CropAspect = { kind: 'free' }, enabled = true): CropOptions => ({ enabled, aspect, rect });
const whole = { x: 0, y: 0, w: 1, h: 1 };

describe('crop geometry', () => {
  it.each([
    ['4:3 in the whole 1000 × 800 picture, centred vertically', 1000, 800, crop(whole, { kind: 'ratio', w: 4, h: 3 }), { x: 0, y: 25, w: 1000, h: 750 }],
    ['a frame past the corner is 1 × 1 inside the picture', 100, 100, crop({ x: 0.999, y: 0.999, w: 0.5, h: 0.5 }), { x: 99, y: 99, w: 1, h: 1 }],
    ['a NaN member selects the whole picture, then the ratio is fitted', 300, 200, crop({ x: NaN, y: 0, w: 1, h: 1 }, { kind: 'ratio', w: 1, h: 1 }), { x: 50, y: 0, w: 200, h: 200 }],
    ['switched off: the whole picture', 640, 480, crop({ x: 0.2, y: 0.2, w: 0.1, h: 0.1 }, { kind: 'free' }, false), { x: 0, y: 0, w: 640, h: 480 }],
    ['a zero-sized picture stays empty', 0, 480, crop(whole), { x: 0, y: 0, w: 0, h: 480 }],
    ['negative offsets are clamped to the edge', 200, 100, crop({ x: -0.5, y: -1, w: 1, h: 1.5 }), { x: 0, y: 0, w: 100, h: 50 }],
    ['halves round up', 10, 10, crop({ x: 0.25, y: 0.35, w: 0.5, h: 0.5 }), { x: 3, y: 4, w: 5, h: 5 }],
  ])('%s', (_name, W, H, options, want) => {
    expect(cropRectPixels(W, H, options)).toEqual(want);
  });

  it('falls back to the rounded ratio when no whole unit fits (16:9 in 10 × 3)', () => {
    expect(fitRatioInBox(10, 3, 16, 9)).toEqual([5, 3]);
    expect(fitRatioInBox(3, 10, 9, 16)).toEqual([3, 5]);
  });

  it('reduces ratios and refuses free or empty ones', () => {
    expect(reducedRatio({ kind: 'ratio', w: 1920, h: 1080 })).toEqual([16, 9]);
    expect(reducedRatio({ kind: 'ratio', w: 0, h: 3 })).toBeNull();
    expect(reducedRatio({ kind: 'free' })).toBeNull();
    expect(gcd(12, 0)).toBe(12);
  });

  // A seeded generator, so a failure can be replayed.
  function random(seed: number) {
    return () => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  it('always stays inside the picture, is at least 1 × 1 and keeps the ratio where one fits', () => {
    const next = random(20261226);
    const ratios: [number, number][] = [[1, 1], [4, 3], [3, 4], [3, 2], [2, 3], [16, 9], [9, 16]];
    const frac = () => {
      const r = next();
      if (r < 0.05) return NaN;
      if (r < 0.1) return Infinity;
      return next() * 1.6 - 0.3;
    };
    for (let i = 0; i < 5000; i++) {
      const W = 1 + Math.floor(next() * (next() < 0.2 ? 8 : 4000));
      const H = 1 + Math.floor(next() * (next() < 0.2 ? 8 : 4000));
      const ratio = next() < 0.3 ? null : ratios[Math.floor(next() * ratios.length)];
      const aspect: CropAspect = ratio ? { kind: 'ratio', w: ratio[0], h: ratio[1] } : { kind: 'free' };
      const options = crop({ x: frac(), y: frac(), w: frac(), h: frac() }, aspect);
      const r = cropRectPixels(W, H, options);
      const where = `case ${i}: ${W}×${H} ${JSON.stringify(options)} -> ${JSON.stringify(r)}`;
      expect(Number.isInteger(r.x) && Number.isInteger(r.y) && Number.isInteger(r.w) && Number.isInteger(r.h), where).toBe(true);
      expect(r.w >= 1 && r.h >= 1, where).toBe(true);
      expect(r.x >= 0 && r.y >= 0 && r.x + r.w <= W && r.y + r.h <= H, where).toBe(true);
      if (ratio) {
        // The free frame the ratio was fitted into.
        const free = cropRectPixels(W, H, { ...options, aspect: { kind: 'free' } });
        const [a, b] = reducedRatio(aspect)!;
        if (free.w >= a && free.h >= b) expect(r.w * b, where).toBe(r.h * a);
      }
    }
  });
});
