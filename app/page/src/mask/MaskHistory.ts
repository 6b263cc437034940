// The brush engine of the mask editor: the mask planes of one picture at the
// editor's proxy size, the stroke in progress, and the op log with an undo
// patch per operation. The painting arithmetic is the native replay's, written
// in the same order of operations, so a stroke gives the same bytes on both
// sides (see core/tests/fixtures/brush_golden.json).
import type { BrushMode, OpDto, StrokeOp } from '../shell/types';

/** The default patch budget: 256 MiB of before and after bytes. */
export const DEFAULT_HISTORY_BYTES = 268_435_456;

/** A changed rectangle [x0, x1) × [y0, y1) with its bytes before and after, row by row. */
export interface MaskPatch {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  before: Uint8Array;
  after: Uint8Array;
}

/** The patch of an operation that changed nothing; it costs no budget and is never released. */
export const EMPTY_PATCH: MaskPatch = Object.freeze({
  x0: 0,
  y0: 0,
  x1: 0,
  y1: 0,
  before: new Uint8Array(0),
  after: new Uint8Array(0),
});

/** One operation of the log; `patch` null once the budget released it. */
export interface HistoryEntry {
  op: OpDto;
  patch: MaskPatch | null;
}

export interface StrokeParams {
  mode: BrushMode;
  size: number;
  softness: number;
}

export type DirtyCallback = (x0: number, y0: number, x1: number, y1: number) => void;

/** The stroke being drawn. */
interface ActiveStroke {
  mode: BrushMode;
  size: number;
  softness: number;
  pts: number[];
  hasLast: boolean;
  lastX: number;
  lastY: number;
  /** union of the painted rectangles; empty while x0 >= x1 */
  box: { x0: number; y0: number; x1: number; y1: number };
}

const MODES: readonly string[] = ['erase', 'restore', 'revert'];

function isEmptyPatch(p: MaskPatch): boolean {
  return p.x0 >= p.x1 || p.y0 >= p.y1;
}

function patchBytes(p: MaskPatch | null): number {
  return p ? p.before.length + p.after.length : 0;
}

export class MaskHistory {
  readonly width: number;
  readonly height: number;
  /** The mask the history started from: the target of "revert" and of reset. Never changed. */
  readonly start: Uint8Array;
  /** The current mask. */
  readonly mask: Uint8Array;
  /** The mask when the current stroke began; equal to `mask` between strokes. */
  readonly base: Uint8Array;
  /** The strongest weight the current stroke laid on each pixel; all 0 between strokes. */
  private readonly coverage: Uint8Array;
  private readonly log: HistoryEntry[] = [];
  private cursorValue = 0;
  private bytes = 0;
  /** Every entry below this index has no releasable patch left. */
  private releasedBelow = 0;
  /** Entries from this index on are never released (replay keeps its redo tail whole). */
  private protectFrom = Infinity;
  private stroke: ActiveStroke | null = null;
  readonly maxHistoryBytes: number;
  onDirty: DirtyCallback | null = null;

  constructor(width: number, height: number, startMask: Uint8Array, maxHistoryBytes = DEFAULT_HISTORY_BYTES) {
    if (!(width > 0) || !(height > 0) || !Number.isInteger(width) || !Number.isInteger(height) || startMask.length !== width * height) {
      throw new Error('mask size does not match the image');
    }
    this.width = width;
    this.height = height;
    this.start = Uint8Array.from(startMask);
    this.mask = Uint8Array.from(startMask);
    this.base = Uint8Array.from(startMask);
    this.coverage = new Uint8Array(width * height);
    this.maxHistoryBytes = maxHistoryBytes;
  }

  /** How many log entries are in effect; the ones after it are redo steps. */
  get cursor(): number {
    return this.cursorValue;
  }

  /** Number of operations in the log, redo steps included. */
  get opCount(): number {
    return this.log.length;
  }

  /** Bytes held by the live patches. */
  get historyBytes(): number {
    return this.bytes;
  }

  get stroking(): boolean {
    return this.stroke !== null;
  }

  /** Every op of the log in order, redo steps included. */
  ops(): OpDto[] {
    return this.log.map((e) => e.op);
  }

  beginStroke(params: StrokeParams): void {
    if (this.stroke) throw new Error('stroke already in progress');
    const { mode, size } = params;
    if (typeof size !== 'number' || !Number.isFinite(size) || size < 1) throw new Error('size must be >= 1');
    if (!MODES.includes(mode)) throw new Error('unknown brush mode');
    const raw = typeof params.softness === 'number' && !Number.isNaN(params.softness) ? params.softness : 0;
    this.stroke = {
      mode,
      size,
      softness: Math.min(Math.max(raw, 0), 1),
      pts: [],
      hasLast: false,
      lastX: 0,
      lastY: 0,
      box: { x0: this.width, y0: this.height, x1: 0, y1: 0 },
    };
  }

  /** Adds a point to the stroke and paints the segment from the previous one (a dot for the first). */
  strokeTo(x: number, y: number): void {
    const s = this.stroke;
    if (!s) throw new Error('no stroke in progress');
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    s.pts.push(x, y);
    const ax = s.hasLast ? s.lastX : x;
    const ay = s.hasLast ? s.lastY : y;
    s.hasLast = true;
    s.lastX = x;
    s.lastY = y;
    this.paintSegment(s, ax, ay, x, y);
  }

  /** Ends the stroke; returns its op when one was recorded (always with `force`). */
  endStroke(force = false): StrokeOp | null {
    const s = this.stroke;
    if (!s) throw new Error('no stroke in progress');
    this.stroke = null;
    const op: StrokeOp = { op: 'stroke', mode: s.mode, size: s.size, softness: s.softness, pts: s.pts };
    const { x0, y0, x1, y1 } = s.box;
    if (x0 >= x1 || y0 >= y1) {
      if (!force) return null;
      this.record({ op, patch: EMPTY_PATCH });
      return op;
    }
    const before = this.cut(this.base, x0, y0, x1, y1);
    const after = this.cut(this.mask, x0, y0, x1, y1);
    for (let y = y0; y < y1; y++) {
      const a = y * this.width + x0;
      const b = y * this.width + x1;
      this.base.set(this.mask.subarray(a, b), a);
      this.coverage.fill(0, a, b);
    }
    if (!bytesEqual(before, after)) {
      this.record({ op, patch: { x0, y0, x1, y1, before, after } });
      return op;
    }
    if (!force) return null;
    this.record({ op, patch: EMPTY_PATCH });
    return op;
  }

  get canUndo(): boolean {
    return !this.stroke && this.cursorValue > 0 && this.log[this.cursorValue - 1].patch !== null;
  }

  get canRedo(): boolean {
    return !this.stroke && this.cursorValue < this.log.length && this.log[this.cursorValue].patch !== null;
  }

  undo(): boolean {
    if (!this.canUndo) return false;
    this.cursorValue -= 1;
    this.applyPatch(this.log[this.cursorValue].patch as MaskPatch, 'before');
    return true;
  }

  redo(): boolean {
    if (!this.canRedo) return false;
    this.applyPatch(this.log[this.cursorValue].patch as MaskPatch, 'after');
    this.cursorValue += 1;
    return true;
  }

  /** Puts the start mask back; returns whether an operation was recorded. */
  reset(force = false): boolean {
    if (this.stroke) throw new Error('stroke in progress');
    const { width, height, mask, start } = this;
    let x0 = width;
    let x1 = 0;
    let y0 = height;
    let y1 = 0;
    for (let y = 0; y < height; y++) {
      const row = y * width;
      for (let x = 0; x < width; x++) {
        if (mask[row + x] === start[row + x]) continue;
        if (x < x0) x0 = x;
        if (x + 1 > x1) x1 = x + 1;
        if (y < y0) y0 = y;
        y1 = y + 1;
      }
    }
    if (x0 >= x1) {
      if (!force) return false;
      this.record({ op: { op: 'reset' }, patch: EMPTY_PATCH });
      return true;
    }
    const before = this.cut(mask, x0, y0, x1, y1);
    const after = this.cut(start, x0, y0, x1, y1);
    for (let y = y0; y < y1; y++) {
      const a = y * width + x0;
      const b = y * width + x1;
      mask.set(start.subarray(a, b), a);
      this.base.set(start.subarray(a, b), a);
    }
    this.record({ op: { op: 'reset' }, patch: { x0, y0, x1, y1, before, after } });
    this.onDirty?.(x0, y0, x1, y1);
    return true;
  }

  /**
   * Replay support: from now on entries at or after `index` are never
   * released by the budget (null lifts the protection).
   */
  protectEntriesFrom(index: number | null): void {
    this.protectFrom = index ?? Infinity;
  }

  /** Replay support: forgets every entry at and after the cursor and its bytes. */
  dropRedoEntries(): void {
    for (let i = this.cursorValue; i < this.log.length; i++) this.bytes -= patchBytes(this.log[i].patch);
    this.log.length = this.cursorValue;
    this.releasedBelow = Math.min(this.releasedBelow, this.log.length);
  }

  private record(entry: HistoryEntry): void {
    this.dropRedoEntries();
    this.log.push(entry);
    this.cursorValue = this.log.length;
    this.bytes += patchBytes(entry.patch);
    // Oldest first, never the newest entry nor a protected one.
    const limit = Math.min(this.log.length - 1, this.protectFrom);
    while (this.bytes > this.maxHistoryBytes && this.releasedBelow < limit) {
      const old = this.log[this.releasedBelow];
      if (old.patch && !isEmptyPatch(old.patch)) {
        this.bytes -= patchBytes(old.patch);
        old.patch = null;
      }
      this.releasedBelow += 1;
    }
  }

  private applyPatch(p: MaskPatch, side: 'before' | 'after'): void {
    if (isEmptyPatch(p)) return;
    const src = p[side];
    const w = p.x1 - p.x0;
    for (let y = p.y0; y < p.y1; y++) {
      const a = y * this.width + p.x0;
      const row = src.subarray((y - p.y0) * w, (y - p.y0 + 1) * w);
      this.mask.set(row, a);
      this.base.set(row, a);
    }
    this.onDirty?.(p.x0, p.y0, p.x1, p.y1);
  }

  private cut(plane: Uint8Array, x0: number, y0: number, x1: number, y1: number): Uint8Array {
    const w = x1 - x0;
    const out = new Uint8Array(w * (y1 - y0));
    for (let y = y0; y < y1; y++) out.set(plane.subarray(y * this.width + x0, y * this.width + x1), (y - y0) * w);
    return out;
  }

  /** One capsule from (ax, ay) to (bx, by), the strongest weight per pixel, blended from `base`. */
  private paintSegment(s: ActiveStroke, ax: number, ay: number, bx: number, by: number): void {
    const { width, height, mask, base, coverage, start } = this;
    const half = s.size * 0.5;
    const radius = half + 0.5;
    const edge = Math.max(radius - half * (1 - s.softness), 1);
    const margin = radius + 1;
    const radiusSq = radius * radius;

    const x0 = Math.max(Math.floor(Math.min(ax, bx) - margin), 0);
    const x1 = Math.min(Math.ceil(Math.max(ax, bx) + margin), width);
    const y0 = Math.max(Math.floor(Math.min(ay, by) - margin), 0);
    const y1 = Math.min(Math.ceil(Math.max(ay, by) + margin), height);
    if (!(x1 > x0) || !(y1 > y0)) return;

    const dx = bx - ax;
    const dy = by - ay;
    const lenSq = dx * dx + dy * dy;
    const mode = s.mode;
    for (let j = y0; j < y1; j++) {
      const cy = j + 0.5;
      const row = j * width;
      for (let i = x0; i < x1; i++) {
        const cx = i + 0.5;
        let t = lenSq > 0 ? ((cx - ax) * dx + (cy - ay) * dy) / lenSq : 0;
        t = Math.min(Math.max(t, 0), 1);
        const ex = cx - (ax + t * dx);
        const ey = cy - (ay + t * dy);
        const distSq = ex * ex + ey * ey;
        // "Not inside" so a NaN from overflowing coordinates leaves the pixel alone.
        if (!(distSq < radiusSq)) continue;
        const v = Math.min((radius - Math.sqrt(distSq)) / edge, 1);
        const weight = Math.min(Math.round(v * v * (3 - 2 * v) * 255), 255);
        const p = row + i;
        if (weight <= coverage[p]) continue; // a stroke applies only its strongest weight
        coverage[p] = weight;
        const target = mode === 'erase' ? 0 : mode === 'restore' ? 255 : start[p];
        // round(blend / 255): an exact half cannot occur, so +127 then truncate.
        mask[p] = Math.floor(((255 - weight) * base[p] + target * weight + 127) / 255);
      }
    }
    const box = s.box;
    box.x0 = Math.min(box.x0, x0);
    box.y0 = Math.min(box.y0, y0);
    box.x1 = Math.max(box.x1, x1);
    box.y1 = Math.max(box.y1, y1);
    this.onDirty?.(x0, y0, x1, y1);
  }
}

function bytesEqual(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
