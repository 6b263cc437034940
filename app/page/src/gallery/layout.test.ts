import { describe, expect, it } from 'vitest';
import { arrowTarget, cellPosition, dragHeight, galleryLayout, panelHeight, scrollToShowRow, visibleRows } from './layout';

describe('gallery layout', () => {
  it.each([
    // innerW, size, columns, cell width, thumb height, pitch
    [700, 120, 5, 130, 98, 146],
    [700, 80, 7, 90, 68, 116],
    [700, 220, 3, 222, 167, 215], // 166.5 rounds up
    [100, 120, 1, 84, 63, 111],
    [10, 120, 1, 60, 45, 93], // never narrower than 60
  ])('%d px wide with cell size %d gives %d columns of %d px', (w, size, cols, cellW, thumbH, pitch) => {
    const l = galleryLayout('grid', w, size, 12);
    expect([l.columns, l.cellW, l.thumbH, l.pitch]).toEqual([cols, cellW, thumbH, pitch]);
    expect(l.rows).toBe(Math.ceil(12 / cols));
    expect(l.contentH).toBe(l.rows * pitch + 16);
  });

  it('places cells row by row after the padding', () => {
    const l = galleryLayout('grid', 700, 120, 12);
    expect(cellPosition(l, 0)).toEqual({ x: 8, y: 8 });
    expect(cellPosition(l, 4)).toEqual({ x: 8 + 4 * 138, y: 8 });
    expect(cellPosition(l, 5)).toEqual({ x: 8, y: 8 + 146 });
    const list = galleryLayout('list', 700, 120, 3);
    expect([list.columns, list.cellW, list.pitch, list.contentH]).toEqual([1, 684, 46, 3 * 46 + 16]);
    expect(cellPosition(list, 2)).toEqual({ x: 8, y: 8 + 92 });
  });

  it('renders the visible rows plus two on each side', () => {
    const l = galleryLayout('list', 700, 120, 5000);
    expect(visibleRows(l, 0, 200)).toEqual({ first: 0, last: 7 });
    expect(visibleRows(l, 4600, 200)).toEqual({ first: 97, last: 107 });
    expect(visibleRows(l, 5000 * 46, 200)).toEqual({ first: 4997, last: 4999 });
    expect(visibleRows(galleryLayout('grid', 700, 120, 0), 0, 200)).toBeNull();
  });

  it('scrolls only as far as needed to show the active row', () => {
    const l = galleryLayout('list', 700, 120, 100); // pitch 46
    expect(scrollToShowRow(l, 3, 0, 400)).toBeNull();
    expect(scrollToShowRow(l, 2, 500, 400)).toBe(8 + 2 * 46 - 8);
    expect(scrollToShowRow(l, 0, 30, 400)).toBe(0);
    expect(scrollToShowRow(l, 20, 0, 400)).toBe(8 + 21 * 46 + 8 - 400);
  });

  it.each([
    // key, active index, columns, count, target
    ['ArrowRight', -1, 5, 12, 1], // no active picture: from index 0
    ['ArrowLeft', 0, 5, 12, 0],
    ['ArrowUp', 2, 5, 12, 0], // -3 clamped
    ['ArrowDown', 11, 5, 12, 11], // last row: the last picture
    ['ArrowDown', 6, 5, 12, 11],
    ['ArrowDown', 1, 5, 12, 6],
    ['ArrowUp', 4, 1, 12, 3], // the list moves by one
    ['Enter', 3, 5, 12, null],
    ['ArrowRight', -1, 5, 0, null],
  ])('%s from %d in %d columns of %d pictures goes to %s', (key, active, cols, count, target) => {
    expect(arrowTarget(key, active, cols, count)).toBe(target);
  });

  it('clamps the panel height', () => {
    expect(panelHeight(90, 1000)).toBe(150);
    expect(panelHeight(280, 1000)).toBe(280);
    expect(panelHeight(900, 1000)).toBe(480);
    expect(dragHeight(280, 500, 400, 1000)).toBe(380);
    expect(dragHeight(280, 500, 0, 1000)).toBe(650);
    expect(dragHeight(280, 500, 900, 1000)).toBe(150);
  });
});
