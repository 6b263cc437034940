// Records that cross the bridge, as the page reads them. The option records are
// written by the page and read by the application; their defaults and
// sanitizers live with the option model.

export type ImageFormatName = 'jpeg' | 'png' | 'webp';

/** [r, g, b], each an integer 0..255. */
export type Rgb = [number, number, number];

export type FitMode = 'fit' | 'fill' | 'pad';
export type FormatChoice = 'source' | ImageFormatName;
export type PngLevel = 'fast' | 'balanced' | 'smallest';

export interface ResizeOptions {
  /** target width in pixels; 0 leaves it to the height */
  width: number;
  /** target height in pixels; 0 leaves it to the width */
  height: number;
  keepAspect: boolean;
  mode: FitMode;
  allowUpscale: boolean;
  padColor: Rgb;
  padTransparent: boolean;
  format: FormatChoice;
  /** JPEG quality 1..100 */
  quality: number;
  pngLevel: PngLevel;
  /** append "_{w}x{h}" to the output names */
  nameSuffix: boolean;
}

export interface CompressOptions {
  /** whole bytes >= 1, or null for no size target */
  targetBytes: number | null;
}

export interface RenameOptions {
  enabled: boolean;
  prefix: string;
  keepName: boolean;
  numbering: boolean;
  start: number;
  /** digits of the running number */
  padding: number;
  suffix: string;
  separator: string;
}

export type CropAspect = { kind: 'free' } | { kind: 'ratio'; w: number; h: number };

/** Fractions (0..1) of the upright picture: top-left corner and size. */
export interface CropRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface CropOptions {
  enabled: boolean;
  aspect: CropAspect;
  rect: CropRect;
}

export type WmKind = 'text' | 'image';
export type WmMode = 'single' | 'tiled';
export type TextAlign = 'left' | 'center' | 'right';
export type Anchor =
  | 'topLeft'
  | 'top'
  | 'topRight'
  | 'left'
  | 'center'
  | 'right'
  | 'bottomLeft'
  | 'bottom'
  | 'bottomRight';
export type TilePattern = 'grid' | 'staggered';

export interface TextSpec {
  content: string;
  /** id of a bundled font ("sarabun", "noto-sans-thai", "noto-sans") */
  font: string;
  bold: boolean;
  /** percent of the picture's shorter side */
  sizePct: number;
  color: Rgb;
  opacity: number;
  /** degrees */
  rotation: number;
  align: TextAlign;
  lineSpacing: number;
  shadow: boolean;
}

export interface Fingerprint {
  size: number;
  mtime: number;
}

export interface ImageSpec {
  path: string;
  /** identity of the logo file when it was chosen */
  fingerprint: Fingerprint | null;
  /** percent of the picture's width */
  widthPct: number;
  opacity: number;
  rotation: number;
}

export interface Placement {
  anchor: Anchor;
  /** percent of the picture's shorter side */
  marginPct: number;
  /** centre of the mark as fractions of the output picture, or null at the anchor */
  custom: [number, number] | null;
}

export interface TileSpec {
  pattern: TilePattern;
  /** percent of the rotated mark's own size */
  spacingPct: number;
  opacity: number;
  rotation: number;
}

export interface WatermarkOptions {
  enabled: boolean;
  kind: WmKind;
  text: TextSpec;
  image: ImageSpec;
  place: Placement;
  mode: WmMode;
  tile: TileSpec;
}

export interface AutoSpec {
  enabled: boolean;
  strength: number;
}

export interface LightSpec {
  brightness: number;
  contrast: number;
  saturation: number;
  exposure: number;
  highlights: number;
  shadows: number;
}

export interface SharpenSpec {
  enabled: boolean;
  amount: number;
  radius: number;
  threshold: number;
}

export interface DeblurSpec {
  enabled: boolean;
  /** measure the blur of each picture instead of using sigma */
  auto: boolean;
  sigma: number;
  strength: number;
}

export interface EnhanceOptions {
  enabled: boolean;
  auto: AutoSpec;
  light: LightSpec;
  sharpen: SharpenSpec;
  deblur: DeblurSpec;
}

export interface RefineOptions {
  enabled: boolean;
  /** keep removed areas transparent (PNG / WebP) */
  transparent: boolean;
  /** fill colour of removed areas when not transparent */
  bg: Rgb;
  decontaminate: boolean;
}

export type AutoCenterBackground = 'transparent' | 'white' | 'custom';

export interface AutoCenterOptions {
  enabled: boolean;
  /** canvas width; 0 takes the source's */
  width: number;
  height: number;
  paddingPct: number;
  allowUpscale: boolean;
  background: AutoCenterBackground;
  color: Rgb;
  alphaThreshold: number;
  ignoreHaze: boolean;
}

export interface EditOptions {
  compress: CompressOptions;
  rename: RenameOptions;
  crop: CropOptions;
  watermark: WatermarkOptions;
  enhance: EnhanceOptions;
  refine: RefineOptions;
  autocenter: AutoCenterOptions;
}

export interface ScannedImage {
  path: string;
  name: string;
  width: number;
  height: number;
  sizeBytes: number;
  /** seconds since 1970 */
  modified: number;
  format: ImageFormatName;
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

export interface EditPreviewResult extends PreviewResult {
  originalBytes: number;
  encodedBytes: number;
  format: 'jpg' | 'png' | 'webp';
  qualityUsed: number | null;
  targetMissed: boolean;
  /** the watermark's box [x, y, w, h] as fractions of the output picture, or null */
  wmBox: [number | null, number | null, number | null, number | null] | null;
  refineNote: string | null;
  autocenterNote: string | null;
}

export interface BatchEstimate {
  sampled: number;
  files: number;
  inputBytes: number;
  estimatedBytes: number;
  missedInSample: number;
}

export type NameIssue = 'illegal' | 'reserved' | 'trailingDot' | 'tooLong' | 'duplicate' | 'exists';

export interface NamePreview {
  index: number;
  oldName: string;
  newName: string;
  issues: NameIssue[];
}

export type ErrorKind = 'io' | 'unsupported' | 'corrupt' | 'tooLarge' | 'invalidOptions' | 'cancelled' | 'internal';

export interface ItemOutcome {
  index: number;
  input: string;
  ok: boolean;
  output: string | null;
  error: string | null;
  errorKind: ErrorKind | null;
  inWidth: number;
  inHeight: number;
  inBytes: number;
  outWidth: number;
  outHeight: number;
  outBytes: number;
  /** the output got a numbered name because its first choice existed */
  renamed: boolean;
  qualityUsed: number | null;
  targetMissed: boolean;
  refineNote: string | null;
  autocenterNote: string | null;
  elapsedMs: number;
}

export interface BatchSummary {
  total: number;
  succeeded: number;
  failed: number;
  /** pictures not processed because of a cancel */
  skipped: number;
  aborted: number;
  cancelled: boolean;
  elapsedMs: number;
  inputBytes: number;
  outputBytes: number;
  refineMissing: number;
  autocenterWhole: number;
  /** every failed picture, in index order */
  failures: ItemOutcome[];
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
  reportPath: string | null;
}

export interface SystemInfo {
  appVersion: string;
  os: string;
  arch: string;
  cores: number;
  totalRamBytes: number;
  memoryBudgetBytes: number;
  defaultWorkers: number;
  dataDir: string;
  logDir: string;
  cacheDir: string;
  cacheSizeBytes: number;
}

export interface MemoryStats {
  /** null where the system does not tell */
  rssBytes: number | null;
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
  lang: 'th' | 'en';
}

export type LogLevel = 'info' | 'warn' | 'error';

export interface BatchEventPayload {
  jobId: number;
  event: { type: 'started'; total: number } | { type: 'itemStarted'; index: number; input: string } | { type: 'itemFinished'; outcome: ItemOutcome };
}

export interface BatchDonePayload {
  jobId: number;
  summary: BatchSummary;
  reportPath: string | null;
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
