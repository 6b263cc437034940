// One typed wrapper per native command the page calls. Each takes its
// arguments in the command's order, builds the argument object with exactly
// those keys and returns the bridge's promise; values the page always passes
// are the defaults. No component builds a command's JSON by hand.
import { call } from './bridge';
import { runRefineInTurn } from './refineQueue';
import type {
  AiStatus,
  BatchEstimate,
  BugReportConfig,
  EditOptions,
  EditPreviewResult,
  FontInfo,
  JobRecord,
  LogLevel,
  LogoInfo,
  MaskStatus,
  MemoryStats,
  NamePreview,
  OpDto,
  PreviewResult,
  Problem,
  RefineOpenResult,
  RefineStats,
  ReportInput,
  ResizeOptions,
  ScanResult,
  SystemInfo,
  UpdateInfo,
  UpdateStatus,
  WatermarkOptions,
} from './types';

export const scanPaths = (paths: string[], recursive = true) =>
  call<ScanResult>('scan_paths', { paths, recursive });

export const getThumbnail = (path: string, edge = 256) => call<string>('get_thumbnail', { path, edge });

export const getPreview = (path: string, maxEdge = 2000) => call<PreviewResult>('get_preview', { path, maxEdge });

export const previewEdit = (path: string, options: ResizeOptions, edit: EditOptions, maxEdge = 2000) =>
  call<EditPreviewResult>('preview_edit', { path, options, edit, maxEdge });

export const estimateBatch = (paths: string[], options: ResizeOptions, edit: EditOptions) =>
  call<BatchEstimate>('estimate_batch', { paths, options, edit });

export const previewNames = (paths: string[], options: ResizeOptions, edit: EditOptions, outDir: string | null) =>
  call<NamePreview[]>('preview_names', { paths, options, edit, outDir });

export const outputSize = (srcWidth: number, srcHeight: number, options: ResizeOptions) =>
  call<[number, number]>('output_size', { srcWidth, srcHeight, options });

/** `workers` null lets the application choose. */
export const startBatch = (
  paths: string[],
  options: ResizeOptions,
  edit: EditOptions,
  outDir: string,
  workers: number | null,
) => call<number>('start_batch', { paths, options, edit, outDir, workers });

export const cancelBatch = (jobId: number) => call<boolean>('cancel_batch', { jobId });

export const listHistory = () => call<JobRecord[]>('list_history');

export const getSystemInfo = () => call<SystemInfo>('get_system_info');

export const processMemory = () => call<MemoryStats>('process_memory');

export const clearThumbCache = () => call<null>('clear_thumb_cache');

export const revealInFinder = (path: string) => call<null>('reveal_in_finder', { path });

/** Logging must never disturb the page: a failure resolves with nothing. */
export const logEvent = (level: LogLevel, message: string): Promise<void> =>
  call<null>('log_event', { level, message }).then(
    () => undefined,
    () => undefined,
  );

export const watermarkCheck = (watermark: WatermarkOptions) => call<Problem[]>('watermark_check', { watermark });

export const watermarkLogoInfo = (path: string) => call<LogoInfo>('watermark_logo_info', { path });

export const watermarkFonts = () => call<FontInfo[]>('watermark_fonts');

export const refineStatus = (paths: string[]) => call<MaskStatus[]>('refine_status', { paths });

export const refineOpen = (path: string, maxEdge = 3000) => call<RefineOpenResult>('refine_open', { path, maxEdge });

export const refineCommit = (path: string, ops: OpDto[], cursor: number) =>
  runRefineInTurn(() => call<RefineStats>('refine_commit', { path, ops, cursor }));

export const refineImportMask = (path: string, maskPath: string) =>
  runRefineInTurn(() => call<RefineStats>('refine_import_mask', { path, maskPath }));

export const refineClear = (path: string) => runRefineInTurn(() => call<null>('refine_clear', { path }));

export const aiStatus = () => call<AiStatus>('ai_status');

export const aiRemoveBackground = (paths: string[], overwrite: boolean) =>
  call<number>('ai_remove_background', { paths, overwrite });

export const aiCancel = (jobId: number) => call<boolean>('ai_cancel', { jobId });

export const testOutputDir = () => call<string | null>('test_output_dir');

export const updateStatus = () => call<UpdateStatus>('update_status');

export const updateCheck = () => call<UpdateInfo | null>('update_check');

export const updateDownload = () => call<null>('update_download');

export const updateInstall = () => call<null>('update_install');

export const bugReportConfig = () => call<BugReportConfig>('bug_report_config');

export const bugReportPreview = (input: ReportInput) => call<string>('bug_report_preview', { input });

export const bugReportSave = (report: string) => call<string>('bug_report_save', { report });

/** `savedFile` undefined (nothing saved) sends no "savedFile" key at all. */
export const bugReportOpenMail = (report: string, savedFile?: string) =>
  call<null>('bug_report_open_mail', { report, savedFile });

export const bugReportSubmit = (report: string) => call<string>('bug_report_submit', { report });
