// Rebuilding a history from a saved op list, and moving ops between the
// editor's proxy and the picture's full size.
import type { OpDto } from '../shell/types';
import { MaskHistory } from './MaskHistory';

/** The op at proxy size; k = proxy width / full width. */
export function opToProxy(op: OpDto, k: number): OpDto {
  if (op.op === 'reset') return { op: 'reset' };
  return { ...op, size: Math.max(1, op.size * k), pts: op.pts.map((v) => v * k) };
}

/** The op at full size; k = proxy width / full width. */
export function opToFull(op: OpDto, k: number): OpDto {
  if (op.op === 'reset') return { op: 'reset' };
  return { ...op, size: Math.max(1, op.size / k), pts: op.pts.map((v) => v / k) };
}

/** Applies one op as a forced entry, so every op yields exactly one log entry. */
function applyOp(h: MaskHistory, op: OpDto): void {
  if (op.op === 'reset') {
    h.reset(true);
    return;
  }
  h.beginStroke({ mode: op.mode, size: op.size, softness: op.softness });
  const pts = Array.isArray(op.pts) ? op.pts : [];
  for (let i = 0; i + 1 < pts.length; i += 2) h.strokeTo(pts[i], pts[i + 1]);
  h.endStroke(true);
}

/**
 * A history whose mask is the first `cursor` ops (full-size ops taken to the
 * proxy by `k`) applied over `startMask`, with the later ops ready for redo.
 *
 * The cursor always lands on the saved one: the ops in effect are applied
 * first, with the budget free to release their patches; the redo tail is then
 * applied and undone with its own patches kept whole. A tail that does not fit
 * into the budget is dropped, so no undone stroke can come back as if it were
 * in effect.
 */
export function replayMask(
  width: number,
  height: number,
  startMask: Uint8Array,
  ops: readonly OpDto[],
  cursor: number,
  k: number,
  maxHistoryBytes?: number,
): MaskHistory {
  const h = new MaskHistory(width, height, startMask, maxHistoryBytes);
  const n = Math.min(Math.max(0, Math.floor(cursor)), ops.length);
  for (let i = 0; i < n; i++) applyOp(h, opToProxy(ops[i], k));
  if (n === ops.length) return h;

  h.protectEntriesFrom(n);
  let fits = true;
  for (let i = n; i < ops.length && fits; i++) {
    applyOp(h, opToProxy(ops[i], k));
    fits = h.historyBytes <= h.maxHistoryBytes;
  }
  while (h.cursor > n) h.undo();
  if (!fits) h.dropRedoEntries();
  h.protectEntriesFrom(null);
  return h;
}
