// Pure rules of the preview pane: fitted display boxes, the waits before a
// pipeline preview, the automatic view changes when a tool is switched, and
// the file-size comparison of the size line.
import type { EditOptions } from '../shell/types';

export type PreviewView = 'original' | 'output' | 'compare' | 'enhance';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A W × H picture fitted whole, centred, in a stage of sw × sh. */
export function fitBox(W: number, H: number, sw: number, sh: number): Box {
  if (W <= 0 || H <= 0 || sw <= 0 || sh <= 0) return { left: 0, top: 0, width: 0, height: 0 };
  const s = Math.min(sw / W, sh / H);
  return { left: (sw - W * s) / 2, top: (sh - H * s) / 2, width: W * s, height: H * s };
}

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 8;
export const WHEEL_FACTOR = 1.12;
export const BUTTON_FACTOR = 1.25;

export const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

/** Wait before "preview_edit": short right after a watermark drag, shorter while enhance is on. */
export function outputWaitMs(fastRefresh: boolean, enhanceOn: boolean): number {
  if (fastRefresh) return 120;
  return enhanceOn ? 200 : 350;
}

export const ENHANCE_OFF_WAIT_MS = 200;
export const FAST_REFRESH_MS = 400;

/** The tool switches that move the view. */
export interface ToolSwitches {
  enhance: boolean;
  refine: boolean;
  autocenter: boolean;
  crop: boolean;
  watermark: boolean;
}

export function toolSwitches(edit: EditOptions): ToolSwitches {
  return {
    enhance: edit.enhance.enabled,
    refine: edit.refine.enabled,
    autocenter: edit.autocenter.enabled,
    crop: edit.crop.enabled,
    watermark: edit.watermark.enabled,
  };
}

/** The view after the switches went from `before` to `after` (the same view when nothing applies). */
export function viewAfterSwitch(view: PreviewView, before: ToolSwitches, after: ToolSwitches): PreviewView {
  let v = view;
  const on = (k: keyof ToolSwitches) => !before[k] && after[k];
  const off = (k: keyof ToolSwitches) => before[k] && !after[k];
  if (on('enhance') && v === 'original') v = 'output';
  if (off('enhance') && v === 'enhance') v = 'output';
  if (on('refine') && v === 'original') v = 'output';
  if (on('autocenter') && v === 'original') v = 'compare';
  if (on('watermark') && v === 'original') v = 'output';
  // Crop is edited on the original, whatever the view.
  if (on('crop')) v = 'original';
  return v;
}

/** The sign and percentage of the encoded size against the picture's, or null when its size is 0. */
export function sizeChange(encoded: number, original: number): { sign: '−' | '+'; pct: number } | null {
  if (!(original > 0)) return null;
  return {
    sign: encoded <= original ? '−' : '+',
    pct: Math.abs(Math.round((1 - encoded / original) * 100)),
  };
}

/**
 * The inputs that make a new pipeline preview due; rename alone never does.
 * Without enhance: for the preview that has enhance switched off.
 */
export function outputInputs(edit: EditOptions, { withEnhance = true } = {}): unknown[] {
  const enhance = withEnhance ? edit.enhance : null;
  return [edit.compress.targetBytes, edit.crop, edit.watermark, enhance, edit.refine, edit.autocenter];
}
