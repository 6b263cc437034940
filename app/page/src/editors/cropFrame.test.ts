import { describe, expect, it } from 'vitest';
import {
  applyAspectToFrame,
  drawFrame,
  fitRatioToLength,
  hasOrientation,
  moveFrame,
  nudgeStep,
  resizeFrame,
  setFrameField,
  swapFrameOrientation,
  type Frame,
} from './cropFrame';

const pic = { W: 1000, H: 800 };
const f = (x: number, y: number, w: number, h: number): Frame => ({ x, y, w, h });
const r43 = [4, 3] as const;

describe('crop frame operations in a 1000 × 800 picture', () => {
  it.each([
    ['4:3 from (100,100) to (500,200): the width wins', drawFrame(pic, r43, 100, 100, 500, 200), f(100, 100, 400, 300)],
    ['1:1 from the right edge downwards', drawFrame(pic, [1, 1], 1000, 400, 1000, 600), f(800, 400, 200, 200)],
    ['free, dragged up and left', drawFrame(pic, null, 500, 500, 100, 300), f(100, 300, 400, 200)],
    ['free, a click on the right edge', drawFrame(pic, null, 1000, 10, 1000, 10), f(999, 10, 1, 1)],
    ['free, dragged out of the picture', drawFrame(pic, null, 900, 700, 2000, 2000), f(900, 700, 100, 100)],
  ])('draw %s', (_, got, want) => expect(got).toEqual(want));

  it.each([
    ['e of 4:3 to x 900: height limited by the centre line', resizeFrame(pic, r43, f(100, 100, 400, 300), 'e', 900, 250), f(100, 1, 664, 498)],
    ['se of 4:3 far outside', resizeFrame(pic, r43, f(100, 100, 400, 300), 'se', 5000, 5000), f(100, 100, 900, 675)],
    ['nw of a free frame past the opposite corner', resizeFrame(pic, null, f(100, 100, 400, 300), 'nw', 600, 600), f(499, 399, 1, 1)],
    ['n of a 16:9 whole frame down to 300', resizeFrame(pic, [16, 9], f(0, 0, 1000, 800), 'n', 500, 300), f(60, 305, 880, 495)],
    ['w of a free frame', resizeFrame(pic, null, f(100, 100, 400, 300), 'w', 50, 0), f(50, 100, 450, 300)],
    ['s of a free frame clamped to the picture', resizeFrame(pic, null, f(100, 100, 400, 300), 's', 0, 2000), f(100, 100, 400, 700)],
  ])('resize %s', (_, got, want) => expect(got).toEqual(want));

  it.each([
    ['H 350 of 4:3', setFrameField(pic, r43, f(100, 100, 400, 300), 'h', 350), f(100, 100, 464, 348)],
    ['W 1000 of 4:3', setFrameField(pic, r43, f(100, 100, 400, 300), 'w', 1000), f(100, 100, 900, 675)],
    ['X 950 of a free frame', setFrameField(pic, null, f(100, 100, 400, 300), 'x', 950), f(600, 100, 400, 300)],
    ['W 0 of a free frame', setFrameField(pic, null, f(100, 100, 400, 300), 'w', 0), f(100, 100, 1, 300)],
    ['Y 12.6 of a free frame', setFrameField(pic, null, f(100, 100, 400, 300), 'y', 12.6), f(100, 13, 400, 300)],
  ])('field %s', (_, got, want) => expect(got).toEqual(want));

  it('moves and nudges inside the picture', () => {
    expect(moveFrame(pic, f(100, 100, 400, 300), -500, 20.4)).toEqual(f(0, 120, 400, 300));
    expect(moveFrame(pic, f(100, 100, 400, 300), 900, 900)).toEqual(f(600, 500, 400, 300));
    expect([nudgeStep({ W: 6000, H: 4000 }, false), nudgeStep({ W: 6000, H: 4000 }, true)]).toEqual([60, 6]);
    expect([nudgeStep({ W: 300, H: 200 }, false), nudgeStep({ W: 300, H: 200 }, true)]).toEqual([3, 1]);
  });

  it('swaps orientation about the centre and fits new shapes inside the frame', () => {
    expect(swapFrameOrientation(pic, f(0, 25, 1000, 750))).toEqual(f(200, 0, 600, 800));
    expect(applyAspectToFrame(pic, f(0, 0, 1000, 800), { kind: 'ratio', w: 4, h: 3 })).toEqual(f(0, 25, 1000, 750));
    expect(applyAspectToFrame(pic, f(0, 25, 1000, 750), { kind: 'ratio', w: 1, h: 1 })).toEqual(f(125, 25, 750, 750));
    expect(hasOrientation({ kind: 'ratio', w: 4, h: 3 })).toBe(true);
    expect(hasOrientation({ kind: 'ratio', w: 2, h: 2 })).toBe(false);
    expect(hasOrientation({ kind: 'free' })).toBe(false);
  });

  it('falls back to a rounded ratio when no whole unit fits', () => {
    expect(fitRatioToLength(10, 16, 9, 10, 3)).toEqual([10, 3]);
    expect(fitRatioToLength(5, 16, 9, 100, 100)).toEqual([16, 9]); // one whole unit always when it fits
  });
});
