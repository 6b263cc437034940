// Geometry of the virtualised gallery: where each cell stands, which rows are
// rendered, how to keep the active picture in view and where arrow keys go.

export const GAP = 8;
export const PAD = 8;
/** Room under a grid thumbnail for the name and size lines. */
export const CAPTION_H = 40;
export const LIST_PITCH = 46;
export const LIST_ROW_H = 44;
/** Rows rendered beyond each edge of the view. */
export const OVERSCAN = 2;
export const MIN_PANEL_H = 150;
export const SIZE_MIN = 80;
export const SIZE_MAX = 220;
export const SIZE_STEP = 10;

export type GalleryMode = 'grid' | 'list';

export interface GalleryLayout {
  columns: number;
  /** cell width (grid) or row width (list) in px */
  cellW: number;
  /** thumbnail height in px (grid); unused in the list */
  thumbH: number;
  /** distance from one row's top to the next */
  pitch: number;
  rows: number;
  /** height of the whole scrolled content */
  contentH: number;
}

/** The grid for a scroll area `innerW` wide with cell size `size`, or the list. */
export function galleryLayout(mode: GalleryMode, innerW: number, size: number, count: number): GalleryLayout {
  if (mode === 'list') {
    return {
      columns: 1,
      cellW: innerW - 2 * PAD,
      thumbH: 0,
      pitch: LIST_PITCH,
      rows: count,
      contentH: count * LIST_PITCH + 2 * PAD,
    };
  }
  const avail = Math.max(60, innerW - 2 * PAD);
  const columns = Math.max(1, Math.floor((avail + GAP) / (size + GAP)));
  const cellW = Math.floor((avail - GAP * (columns - 1)) / columns);
  const thumbH = Math.round(cellW * 0.75);
  const pitch = thumbH + CAPTION_H + GAP;
  const rows = Math.ceil(count / columns);
  return { columns, cellW, thumbH, pitch, rows, contentH: rows * pitch + 2 * PAD };
}

/** Top-left corner of picture `i`. */
export function cellPosition(layout: GalleryLayout, i: number): { x: number; y: number } {
  const col = i % layout.columns;
  const row = Math.floor(i / layout.columns);
  return { x: PAD + col * (layout.cellW + GAP), y: PAD + row * layout.pitch };
}

/** The rows to render (inclusive), or null when there are none. */
export function visibleRows(
  layout: GalleryLayout,
  scrollTop: number,
  viewH: number,
): { first: number; last: number } | null {
  if (layout.rows === 0) return null;
  const first = Math.max(0, Math.floor((scrollTop - PAD) / layout.pitch) - OVERSCAN);
  const last = Math.min(layout.rows - 1, Math.ceil((scrollTop + viewH) / layout.pitch) + OVERSCAN);
  return first <= last ? { first, last } : null;
}

/** The scroll offset that brings row `row` into view, or null when it already is. */
export function scrollToShowRow(layout: GalleryLayout, row: number, scrollTop: number, viewH: number): number | null {
  const top = PAD + row * layout.pitch;
  const bottom = top + layout.pitch;
  if (top < scrollTop) return Math.max(0, top - PAD);
  if (bottom > scrollTop + viewH) return bottom + PAD - viewH;
  return null;
}

/** The index an arrow key moves to, or null for other keys or an empty list. */
export function arrowTarget(key: string, activeIndex: number, columns: number, count: number): number | null {
  if (count === 0) return null;
  const step: Record<string, number> = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns };
  const d = step[key];
  if (d === undefined) return null;
  const from = activeIndex < 0 ? 0 : activeIndex;
  return Math.min(count - 1, Math.max(0, from + d));
}

/** The drawn panel height: at least the minimum, and at most 48 % of the column. */
export function panelHeight(stored: number, columnH: number): number {
  return Math.max(MIN_PANEL_H, Math.min(stored, Math.round(columnH * 0.48)));
}

/** The height while dragging the handle: the start height plus the upward distance, clamped. */
export function dragHeight(startH: number, startY: number, y: number, windowH: number): number {
  const max = Math.max(MIN_PANEL_H, Math.round(windowH * 0.65));
  return Math.min(max, Math.max(MIN_PANEL_H, startH + (startY - y)));
}
