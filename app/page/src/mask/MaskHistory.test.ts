import { describe, expect, it } from 'vitest';
import type { OpDto } from '../shell/types';
import { EMPTY_PATCH, MaskHistory } from './MaskHistory';
import { composeMaskView } from './composeMaskView';
import { opToFull, opToProxy, replayMask } from './replay';

const filled = (w: number, h: number, v: number) => new Uint8Array(w * h).fill(v);

function dot(h: MaskHistory, mode: 'erase' | 'restore' | 'revert', size: number, softness: number, x: number, y: number) {
  h.beginStroke({ mode, size, softness });
  h.strokeTo(x, y);
  return h.endStroke();
}

function line(h: MaskHistory, size: number, pts: number[], mode: 'erase' | 'restore' | 'revert' = 'erase') {
  h.beginStroke({ mode, size, softness: 0.5 });
  for (let i = 0; i + 1 < pts.length; i += 2) h.strokeTo(pts[i], pts[i + 1]);
  return h.endStroke();
}

describe('brush weights', () => {
  // Erasing a kept pixel with weight w leaves 255 − w, so the mask shows the weight.
  // Each row: size, softness, distance of the pixel centre from the dot, expected weight.
  const rows: [number, number, number, number | null][] = [
    [10, 0, 4.5, 255],
    [10, 0, 5.0, 128],
    [10, 0, 5.4, 7],
    [10, 0, 5.5, null],
    [10, 0, 6, null],
    [10, 1, 0, 255],
    [10, 1, 1, 233],
    [10, 1, 2.75, 128],
    [1, 0, 0, 255],
    [1, 0, 1, null],
  ];
  it.each(rows)('size %d softness %d at distance %d', (size, softness, d, weight) => {
    const h = new MaskHistory(30, 5, filled(30, 5, 255));
    dot(h, 'erase', size, softness, 10.5 + d, 2.5);
    expect(h.mask[2 * 30 + 10]).toBe(weight === null ? 255 : 255 - weight);
  });

  it('erasing a kept pixel with weight 128 gives 127', () => {
    const h = new MaskHistory(30, 5, filled(30, 5, 255));
    dot(h, 'erase', 10, 0, 15.5, 2.5);
    expect(h.mask[2 * 30 + 10]).toBe(127);
  });

  it('a click without movement paints a round dab', () => {
    const h = new MaskHistory(21, 21, filled(21, 21, 255));
    const op = dot(h, 'erase', 9, 0.3, 10.5, 10.5);
    expect(op).toEqual({ op: 'stroke', mode: 'erase', size: 9, softness: 0.3, pts: [10.5, 10.5] });
    for (let y = 0; y < 21; y++)
      for (let x = 0; x < 21; x++) {
        const v = h.mask[y * 21 + x];
        expect(h.mask[x * 21 + y]).toBe(v); // mirrored across the diagonal
        expect(h.mask[y * 21 + (20 - x)]).toBe(v); // and across the centre column
      }
    expect(h.mask[10 * 21 + 10]).toBe(0);
    expect(h.mask[0]).toBe(255);
  });

  it('restore and revert pull towards 255 and towards the start mask', () => {
    const start = new Uint8Array(25).map((_, i) => i * 10);
    const h = new MaskHistory(5, 5, start);
    dot(h, 'restore', 20, 0, 2.5, 2.5);
    expect([...h.mask]).toEqual(new Array(25).fill(255));
    dot(h, 'revert', 20, 0, 2.5, 2.5);
    expect([...h.mask]).toEqual([...start]);
  });
});

describe('strokes', () => {
  it('a stroke never builds up over itself; a second stroke does', () => {
    const once = new MaskHistory(40, 9, filled(40, 9, 255));
    line(once, 6, [5, 4.5, 35, 4.5]);
    const back = new MaskHistory(40, 9, filled(40, 9, 255));
    line(back, 6, [5, 4.5, 35, 4.5, 5, 4.5, 35, 4.5]);
    expect(back.mask).toEqual(once.mask);
    const edge = 2 * 40 + 20; // a partial pixel at the edge of the line
    expect(once.mask[edge]).toBeGreaterThan(0);
    expect(once.mask[edge]).toBeLessThan(255);
    line(once, 6, [5, 4.5, 35, 4.5]);
    expect(once.mask[edge]).toBeLessThan(back.mask[edge]);
  });

  it('reports every painted rectangle, clipped to the picture', () => {
    const h = new MaskHistory(10, 10, filled(10, 10, 255));
    const rects: number[][] = [];
    h.onDirty = (...r) => rects.push(r);
    line(h, 4, [1, 1, 8, 1]);
    expect(rects).toEqual([
      [0, 0, 5, 5],
      [0, 0, 10, 5],
    ]);
  });

  it('records nothing for a stroke outside the picture or one that changes nothing, unless forced', () => {
    const h = new MaskHistory(10, 10, filled(10, 10, 0));
    expect(line(h, 4, [-20, -20, -30, 5])).toBeNull();
    expect(dot(h, 'erase', 4, 0, 5, 5)).toBeNull(); // already removed
    expect(h.opCount).toBe(0);
    h.beginStroke({ mode: 'erase', size: 4, softness: 0 });
    h.strokeTo(-50, -50);
    expect(h.endStroke(true)).toEqual({ op: 'stroke', mode: 'erase', size: 4, softness: 0, pts: [-50, -50] });
    h.beginStroke({ mode: 'erase', size: 4, softness: 0 });
    h.strokeTo(5, 5);
    h.endStroke(true);
    expect([h.opCount, h.cursor, h.historyBytes]).toEqual([2, 2, 0]);
    // Undo steps over the empty entries without touching anything.
    expect(h.undo() && h.undo()).toBe(true);
    expect(h.cursor).toBe(0);
  });

  it('skips non-finite points and clamps softness', () => {
    const h = new MaskHistory(10, 10, filled(10, 10, 255));
    h.beginStroke({ mode: 'erase', size: 3, softness: 7 });
    h.strokeTo(NaN, 3);
    h.strokeTo(4, Infinity);
    h.strokeTo(5, 5);
    expect(h.endStroke()).toEqual({ op: 'stroke', mode: 'erase', size: 3, softness: 1, pts: [5, 5] });
    h.beginStroke({ mode: 'erase', size: 3, softness: NaN });
    h.strokeTo(2, 2);
    expect(h.endStroke()?.softness).toBe(0);
  });

  it('throws on misuse and leaves the state unchanged', () => {
    expect(() => new MaskHistory(3, 3, new Uint8Array(8))).toThrow('mask size does not match the image');
    expect(() => new MaskHistory(0, 3, new Uint8Array(0))).toThrow('mask size does not match the image');
    const h = new MaskHistory(8, 8, filled(8, 8, 255));
    expect(() => h.strokeTo(1, 1)).toThrow('no stroke in progress');
    expect(() => h.endStroke()).toThrow('no stroke in progress');
    for (const size of [0.5, NaN, Infinity]) {
      expect(() => h.beginStroke({ mode: 'erase', size, softness: 0 })).toThrow('size must be >= 1');
    }
    expect(h.stroking).toBe(false);
    h.beginStroke({ mode: 'erase', size: 2, softness: 0 });
    expect(() => h.beginStroke({ mode: 'erase', size: 2, softness: 0 })).toThrow('stroke already in progress');
    expect(() => h.reset()).toThrow('stroke in progress');
    expect(h.canUndo || h.canRedo).toBe(false);
    h.strokeTo(4, 4);
    expect(h.endStroke()).not.toBeNull();
    expect(h.canUndo).toBe(true);
  });
});

describe('undo, redo and reset', () => {
  it('undo and redo move the cursor and restore the bytes', () => {
    const h = new MaskHistory(20, 20, filled(20, 20, 255));
    line(h, 5, [2, 2, 18, 18]);
    const afterFirst = Uint8Array.from(h.mask);
    line(h, 5, [2, 18, 18, 2]);
    const afterSecond = Uint8Array.from(h.mask);
    expect(h.undo()).toBe(true);
    expect(h.mask).toEqual(afterFirst);
    expect(h.base).toEqual(afterFirst);
    expect(h.undo()).toBe(true);
    expect(h.mask).toEqual(filled(20, 20, 255));
    expect(h.undo()).toBe(false);
    expect(h.redo() && h.redo()).toBe(true);
    expect(h.mask).toEqual(afterSecond);
    expect(h.redo()).toBe(false);
  });

  it('a new stroke after two undos discards both redo entries and their bytes', () => {
    const h = new MaskHistory(20, 20, filled(20, 20, 255));
    line(h, 5, [2, 2, 18, 2]);
    const bytesOne = h.historyBytes;
    line(h, 5, [2, 10, 18, 10]);
    line(h, 5, [2, 17, 18, 17]);
    h.undo();
    h.undo();
    line(h, 3, [10, 1, 10, 19]);
    expect([h.opCount, h.cursor, h.canRedo]).toEqual([2, 2, false]);
    // The new stroke's box is columns 7..13 by rows 0..20: 120 bytes before and 120 after.
    expect(h.historyBytes).toBe(bytesOne + 240);
    expect(h.ops().map((o) => (o.op === 'stroke' ? o.size : 0))).toEqual([5, 3]);
  });

  it('reset returns to the start mask as one undoable step', () => {
    const start = new Uint8Array(100).map((_, i) => (i * 37) % 256);
    const h = new MaskHistory(10, 10, start);
    expect(h.reset()).toBe(false);
    expect(h.opCount).toBe(0);
    expect(h.reset(true)).toBe(true);
    expect(h.ops()).toEqual([{ op: 'reset' }]);
    line(h, 4, [3, 3, 6, 6]);
    const painted = Uint8Array.from(h.mask);
    const rects: number[][] = [];
    h.onDirty = (...r) => rects.push(r);
    expect(h.reset()).toBe(true);
    expect(h.mask).toEqual(start);
    expect(rects).toHaveLength(1);
    h.undo();
    expect(h.mask).toEqual(painted);
  });

  it('releases the oldest patches first when the budget is exceeded', () => {
    const probe = new MaskHistory(30, 30, filled(30, 30, 255));
    line(probe, 4, [5, 5, 25, 5]);
    const one = probe.historyBytes; // every stroke below has the same box size
    const h = new MaskHistory(30, 30, filled(30, 30, 255), one * 2);
    for (const y of [5, 12, 19, 26]) line(h, 4, [5, y, 25, y]);
    expect(h.historyBytes).toBe(one * 2);
    expect(h.opCount).toBe(4);
    expect(h.undo() && h.undo()).toBe(true);
    expect(h.canUndo).toBe(false);
    expect(h.cursor).toBe(2);
    expect(h.ops()).toHaveLength(4);
  });

  it('a 1-byte budget keeps only the newest entry undoable', () => {
    const h = new MaskHistory(16, 16, filled(16, 16, 255), 1);
    line(h, 3, [2, 2, 14, 2]);
    line(h, 3, [2, 8, 14, 8]);
    line(h, 3, [2, 14, 14, 14]);
    expect(h.undo()).toBe(true);
    expect(h.undo()).toBe(false);
    expect(h.redo()).toBe(true);
    expect(h.ops()).toHaveLength(3);
    // An empty entry costs nothing and survives.
    h.reset(true);
    h.reset(true);
    expect(h.undo()).toBe(true);
  });
});

describe('replayMask', () => {
  const ops: OpDto[] = [
    { op: 'stroke', mode: 'erase', size: 6, softness: 0.4, pts: [2, 2, 30, 20, 7] },
    { op: 'stroke', mode: 'restore', size: 3, softness: 0, pts: [16, 0, 16, 24] },
    { op: 'reset' },
    { op: 'stroke', mode: 'erase', size: 10, softness: 1, pts: [16, 12] },
  ];
  const start = filled(33, 25, 255);

  function direct(count: number): Uint8Array {
    const h = new MaskHistory(33, 25, start);
    for (const op of ops.slice(0, count)) {
      if (op.op === 'reset') h.reset(true);
      else {
        h.beginStroke(op);
        for (let i = 0; i + 1 < op.pts.length; i += 2) h.strokeTo(op.pts[i], op.pts[i + 1]);
        h.endStroke(true);
      }
    }
    return h.mask;
  }

  it.each([0, 1, 2, 3, 4, 9])('cursor %d gives the first ops in effect and the rest for redo', (cursor) => {
    const h = replayMask(33, 25, start, ops, cursor, 1);
    const n = Math.min(cursor, ops.length);
    expect([h.cursor, h.opCount]).toEqual([n, ops.length]);
    expect(h.mask).toEqual(direct(n));
    while (h.redo());
    expect(h.mask).toEqual(direct(ops.length));
  });

  it('ignores an odd trailing coordinate', () => {
    const h = replayMask(33, 25, start, ops.slice(0, 1), 1, 1);
    const even = replayMask(33, 25, start, [{ ...ops[0], pts: [2, 2, 30, 20] } as OpDto], 1, 1);
    expect(h.mask).toEqual(even.mask);
    expect(h.ops()).toEqual(even.ops());
  });

  it('lands on the saved cursor even when the budget releases patches', () => {
    // The patches are 1650, 300, 1518 and 392 bytes. With room for about one,
    // the ops in effect lose theirs, the redo tail does not fit and is dropped,
    // and what is shown is exactly the saved state.
    const h = replayMask(33, 25, start, ops, 2, 1, 400);
    expect(h.cursor).toBe(2);
    expect(h.mask).toEqual(direct(2));
    expect(h.opCount).toBe(2);
    expect(h.canRedo).toBe(false);
    // A budget that holds the tail keeps it for redo, releasing older patches first.
    const roomy = replayMask(33, 25, start, ops, 1, 1, 2300);
    expect([roomy.cursor, roomy.opCount, roomy.canUndo]).toEqual([1, 4, false]);
    expect(roomy.mask).toEqual(direct(1));
    while (roomy.redo());
    expect(roomy.cursor).toBe(4);
  });

  it('converts ops between proxy and full size', () => {
    const op: OpDto = { op: 'stroke', mode: 'revert', size: 40, softness: 0.3, pts: [100, 50, 300, 0] };
    expect(opToProxy(op, 0.25)).toEqual({ op: 'stroke', mode: 'revert', size: 10, softness: 0.3, pts: [25, 12.5, 75, 0] });
    expect(opToFull(opToProxy(op, 0.25), 0.25)).toEqual(op);
    expect(opToProxy({ ...op, size: 2 }, 0.1)).toMatchObject({ size: 1 });
    expect(opToFull({ op: 'reset' }, 0.5)).toEqual({ op: 'reset' });
  });

  it('turns a scaled size that is not a number into the brush error', () => {
    const bad = { op: 'stroke', mode: 'erase', size: NaN, softness: 0, pts: [1, 1] } as OpDto;
    expect(() => replayMask(4, 4, filled(4, 4, 255), [bad], 1, 1)).toThrow('size must be >= 1');
  });

  it('keeps EMPTY_PATCH shared and empty', () => {
    expect(Object.isFrozen(EMPTY_PATCH)).toBe(true);
    expect(EMPTY_PATCH.before.length + EMPTY_PATCH.after.length).toBe(0);
  });
});

describe('composeMaskView', () => {
  const picture = Uint8ClampedArray.from([200, 100, 50, 255, 10, 20, 30, 255]);
  const mask = Uint8Array.from([0, 255]);
  const rows: [Parameters<typeof composeMaskView>[8], number[]][] = [
    ['mask', [0, 0, 0, 255, 255, 255, 255, 255]],
    ['before', [200, 100, 50, 255, 10, 20, 30, 255]],
    ['after', [200, 100, 50, 0, 10, 20, 30, 255]],
    // α = 0.6 over the removed pixel: 200·0.4 + 229·0.6 = 217.4, 100·0.4 + 40·0.6 = 64, 50·0.4 + 60·0.6 = 56.
    ['overlay', [217, 64, 56, 255, 10, 20, 30, 255]],
  ];
  it.each(rows)('%s', (view, expected) => {
    const out = new Uint8ClampedArray(8);
    composeMaskView(out, picture, mask, 2, 0, 0, 2, 1, view);
    expect([...out]).toEqual(expected);
  });

  it('writes only the rectangle', () => {
    const out = new Uint8ClampedArray(8).fill(9);
    composeMaskView(out, picture, mask, 2, 1, 0, 2, 1, 'mask');
    expect([...out]).toEqual([9, 9, 9, 9, 255, 255, 255, 255]);
  });
});
