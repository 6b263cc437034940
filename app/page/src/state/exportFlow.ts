// The export flow from the Export button to a running batch: the checks, the
// watermark check, the folder question, "start_batch" and the early cancel.
// Its outside world comes in as `ExportDeps`, so the flow is tested without a
// page.
import type { Translate } from '../i18n';
import { resizeOptionsValid, watermarkProblemText } from '../options';
import type { EditOptions, Problem, ResizeOptions } from '../shell/types';
import type { BatchJobTracker } from './batchJob';
import { isJobActive } from './batchJob';

export interface ExportRequest {
  paths: string[];
  options: ResizeOptions;
  edit: EditOptions;
  outDir: string | null;
  workers: number | null;
}

export interface ExportDeps {
  tracker: BatchJobTracker;
  t: Translate;
  now(): number;
  watermarkCheck(watermark: EditOptions['watermark']): Promise<Problem[]>;
  chooseFolder(title: string): Promise<string | null>;
  startBatch(req: ExportRequest & { outDir: string }): Promise<number>;
  cancelBatch(jobId: number): Promise<unknown>;
  log(message: string): void;
  /** the chosen folder becomes the output folder */
  setOutDir(dir: string): void;
  showError(text: string): void;
  openSheet(open: boolean): void;
  /** the job record changed: draw it */
  redraw(): void;
  /** a job ended: the jobs view reads the history again */
  bumpHistory(): void;
}

function errorText(err: unknown): string {
  return typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
}

/** Runs one export; resolves when "start_batch" has answered (or the flow stopped). */
export async function runExport(req: ExportRequest, deps: ExportDeps): Promise<void> {
  const { tracker, t } = deps;
  if (req.paths.length === 0 || !resizeOptionsValid(req.options) || isJobActive(tracker.job)) return;

  if (req.edit.watermark.enabled) {
    let problems: Problem[];
    try {
      problems = await deps.watermarkCheck(req.edit.watermark);
    } catch (err) {
      deps.showError(`${t('wm.blocked')} ${errorText(err)}`);
      return;
    }
    const blocking = problems.find((p) => p.blocking);
    if (blocking) {
      deps.showError(`${t('wm.blocked')} ${watermarkProblemText(blocking, t) ?? blocking.detail}`);
      return;
    }
  }

  let outDir = req.outDir;
  if (!outDir) {
    outDir = await deps.chooseFolder(t('rs.folder'));
    if (!outDir) return;
    deps.setOutDir(outDir);
  }
  // A second press while the checks above were awaited must not start twice.
  if (isJobActive(tracker.job)) return;

  tracker.start(req.paths.length, outDir, deps.now());
  deps.openSheet(true);
  deps.redraw();

  let id: number;
  try {
    id = await deps.startBatch({ ...req, outDir });
  } catch (err) {
    const text = errorText(err);
    deps.log(`start_batch failed: ${text}`);
    tracker.startFailed();
    deps.openSheet(false);
    deps.showError(text);
    deps.redraw();
    return;
  }
  const { cancelNow, effect } = tracker.adoptId(id);
  if (effect.history) deps.bumpHistory();
  if (cancelNow) deps.cancelBatch(id).catch(() => undefined);
  deps.redraw();
}

/** The user cancels the running export. */
export function cancelExport(deps: Pick<ExportDeps, 'tracker' | 'cancelBatch' | 'redraw'>): void {
  const { changed, cancelId } = deps.tracker.requestCancel();
  if (!changed) return;
  if (cancelId !== null) deps.cancelBatch(cancelId).catch(() => undefined);
  deps.redraw();
}
