// Records that cross the bridge, as the page reads them. The option records are
// written by the page and read by the application; their defaults and
// sanitizers live with the option model.

export type ImageFormatName = 'jpeg' | 'png' | 'webp';

export interface ResizeOptions {
  width: number;
  height: number;
  keepAspect: boolean;
  mode: 'fit' | 'fill' | 'pad';
  allowUpscale: boolean;
  padColor: [number, number, number];
  padTransparent: boolean;
  format: 'source' | ImageFormatName;
  quality: number;
  pngLevel: number;
  nameSuffix: string;
}

/** One record per tool; each tool's fields belong to the option model. */
export interface EditOptions {
  compress: Record<string, unknown>;
  rename: Record<string, unknown>;
  crop: Record<string, unknown>;
  watermark: WatermarkOptions;
  enhance: Record<string, unknown>;
  refine: Record<string, unknown>;
  autocenter: Record<string, unknown>;
}

export type WatermarkOptions = Record<string, unknown>;

export interface ScannedImage {
  path: string;
  name: string;
  width: number;
  height: number;
  sizeBytes: number;
  modified: number;
  format: string;
}

export interface Rejected {
  path: string;
  name: string;
  reason: string;
}

export interface ScanResult {
  items: ScannedImage[];
  rejected: Rejected[];
}

export interface PreviewResult {
  dataUrl: string;
  srcWidth: number;
  srcHeight: number;
  outWidth: number;
  outHeight: number;
}

export type EditPreviewResult = PreviewResult & Record<string, unknown>;

export interface BatchEstimate {
  sampled: number;
  files: number;
  inputBytes: number;
  estimatedBytes: number;
  missedInSample: number;
}

export type NamePreview = Record<string, unknown>;

export interface ItemOutcome {
  index: number;
  input: string;
  ok: boolean;
  output: string | null;
  error: string | null;
  errorKind: string | null;
  [key: string]: unknown;
}

export interface BatchSummary {
  succeeded: number;
  failed: number;
  failures: ItemOutcome[];
  cancelled: boolean;
  elapsedMs: number;
  [key: string]: unknown;
}

export interface JobRecord {
  id: number;
  startedAt: number;
  finishedAt: number;
  total: number;
  succeeded: number;
  failed: number;
  skipped: number;
  aborted: number;
  cancelled: boolean;
  elapsedMs: number;
  inputBytes: number;
  outputBytes: number;
  outDir: string;
  reportPath: string;
}

export type SystemInfo = Record<string, unknown>;

export interface MemoryStats {
  rssBytes: number;
  budgetInUse: number;
  budgetTotal: number;
}

export interface Problem {
  code: string;
  blocking: boolean;
  detail: string;
}

export interface LogoInfo {
  width: number;
  height: number;
  hasAlpha: boolean;
  fingerprint: { size: number; mtime: number };
}

export interface FontInfo {
  id: string;
  name: string;
  thai: boolean;
}

export interface MaskStatus {
  path: string;
  hasMask: boolean;
}

export type BrushMode = 'erase' | 'restore' | 'revert';

/**
 * One brush operation as the native reader takes it: tagged by "op"; a stroke
 * needs all four of its fields. Sizes and points are in pixels of the picture
 * the op is meant for (full size when sent, proxy size inside the editor).
 */
export interface StrokeOp {
  op: 'stroke';
  mode: BrushMode;
  /** brush diameter, at least 1 */
  size: number;
  /** edge softness 0..1 */
  softness: number;
  /** flat list x0, y0, x1, y1, … */
  pts: number[];
}

export interface ResetOp {
  op: 'reset';
}

export type OpDto = StrokeOp | ResetOp;

/** A session's saved operations: the first `cursor` are in effect, the rest are redo steps. */
export interface OpsDocument {
  ops: OpDto[];
  cursor: number;
}

export interface RefineOpenResult {
  width: number;
  height: number;
  proxyW: number;
  proxyH: number;
  /** the picture at proxy size, a data URL */
  image: string;
  /** the start mask at proxy size, a PNG data URL, or null without one */
  base: string | null;
  /** the saved session belongs to another version of the picture */
  stale: boolean;
  ops: OpsDocument | null;
}

export interface RefineStats {
  width: number;
  height: number;
  removedPct: number;
  keptPct: number;
}

export interface AiStatus {
  devBuild: boolean;
  engine: string;
  personOnly: boolean;
  available: boolean;
  reason: string | null;
  notice: string;
  modelLoaded: boolean;
  provider: string;
  modelPath: string | null;
  jobRunning: boolean;
}

export interface UpdateStatus {
  configured: boolean;
  channel: string;
  currentVersion: string;
}

export interface UpdateInfo {
  version: string;
  channel: string;
  size: number;
  notesEn: string;
  notesTh: string;
}

export interface BugReportConfig {
  endpoint: boolean;
  supportEmail: string;
}

export interface ReportInput {
  description: string;
  steps: string;
  includeDiagnostics: boolean;
  lang: string;
}

export type LogLevel = 'info' | 'warn' | 'error';

export interface BatchEventPayload {
  jobId: number;
  event: { type: 'started'; total: number } | { type: 'itemStarted'; index: number; input: string } | { type: 'itemFinished'; outcome: ItemOutcome };
}

export interface BatchDonePayload {
  jobId: number;
  summary: BatchSummary;
  reportPath: string;
}

export interface AiEventPayload {
  jobId: number;
  phase: string;
  index: number;
  total: number;
  path: string;
  status: 'done' | 'has-mask' | 'skipped-alpha' | 'failed' | 'cancelled' | null;
  message: string | null;
  removedPct: number;
  keptPct: number;
  seconds: number;
}

export interface AiDonePayload {
  jobId: number;
  total: number;
  done: number;
  skippedAlpha: number;
  hasMask: number;
  failed: number;
  cancelled: boolean;
  error: string | null;
  seconds: number;
}
