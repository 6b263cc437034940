export { DEFAULT_HISTORY_BYTES, EMPTY_PATCH, MaskHistory } from './MaskHistory';
export type { DirtyCallback, HistoryEntry, MaskPatch, StrokeParams } from './MaskHistory';
export { opToFull, opToProxy, replayMask } from './replay';
export { composeMaskView } from './composeMaskView';
export type { MaskView } from './composeMaskView';
