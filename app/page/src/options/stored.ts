// Loading the stored option records at start-up. Each stored key is kept only
// when its type and range fit the default's: one bad stored value (a width of
// 1200.5, a quality "90", a byte target of 0) would otherwise make every
// preview and export fail until the user found the field.
import type { CompressOptions, EditOptions, RenameOptions, ResizeOptions } from '../shell/types';
import { defaultCompress, defaultRename, defaultRefine, defaultResizeOptions } from './defaults';
import {
  asObject,
  isByte,
  sanitizeAutoCenter,
  sanitizeCrop,
  sanitizeEnhance,
  sanitizeWatermark,
  strictRgb,
  type Plain,
} from './sanitize';

/** Decides whether a stored value may replace the default of its key. */
type Check = (value: unknown) => boolean;

const isBool: Check = (v) => typeof v === 'boolean';
const isText: Check = (v) => typeof v === 'string';
const intIn =
  (lo: number, hi: number): Check =>
  (v) =>
    Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;
const among =
  (choices: readonly unknown[]): Check =>
  (v) =>
    choices.includes(v);
const isRgb: Check = (v) => Array.isArray(v) && v.length === 3 && v.every(isByte);

/** Lays the stored object over the defaults, key by key, where the key's check passes. */
function overlayChecked<T extends object>(defaults: T, stored: unknown, checks: Record<keyof T, Check>): T {
  const s: Plain = asObject(stored);
  const out = { ...defaults } as Record<string, unknown>;
  for (const key of Object.keys(checks)) {
    if (Object.prototype.hasOwnProperty.call(s, key) && checks[key as keyof T](s[key])) out[key] = s[key];
  }
  return out as T;
}

/** The largest side the export plans. */
export const MAX_SIDE = 20000;

const resizeChecks: Record<keyof ResizeOptions, Check> = {
  width: intIn(0, MAX_SIDE),
  height: intIn(0, MAX_SIDE),
  keepAspect: isBool,
  mode: among(['fit', 'fill', 'pad']),
  allowUpscale: isBool,
  padColor: isRgb,
  padTransparent: isBool,
  format: among(['source', 'jpeg', 'png', 'webp']),
  quality: intIn(1, 100),
  pngLevel: among(['fast', 'balanced', 'smallest']),
  nameSuffix: isBool,
};

const compressChecks: Record<keyof CompressOptions, Check> = {
  targetBytes: (v) => v === null || (Number.isSafeInteger(v) && (v as number) >= 1),
};

const renameChecks: Record<keyof RenameOptions, Check> = {
  enabled: isBool,
  prefix: isText,
  keepName: isBool,
  numbering: isBool,
  start: intIn(0, 999999),
  padding: intIn(0, 6),
  suffix: isText,
  separator: among(['_', '-', ' ', '']),
};

export function loadStoredResizeOptions(stored: unknown): ResizeOptions {
  const options = overlayChecked(defaultResizeOptions(), stored, resizeChecks);
  return { ...options, padColor: [...options.padColor] };
}

/**
 * The edit record of a new start: every tool but rename and the compress size
 * target comes back switched off, with its settings kept.
 */
export function loadStoredEdit(stored: unknown): EditOptions {
  const r = asObject(stored);
  const refine = asObject(r.refine);
  return {
    compress: overlayChecked(defaultCompress(), r.compress, compressChecks),
    rename: overlayChecked(defaultRename(), r.rename, renameChecks),
    crop: { ...sanitizeCrop(r.crop), enabled: false },
    watermark: sanitizeWatermark(r.watermark),
    enhance: sanitizeEnhance(r.enhance),
    refine: {
      ...defaultRefine(),
      transparent: refine.transparent !== false,
      bg: strictRgb(refine.bg),
    },
    autocenter: sanitizeAutoCenter(r.autocenter),
  };
}

/** Open flags of the inspector's sections. */
export interface AccFlags {
  autocenter: boolean;
  refine: boolean;
  crop: boolean;
  enhance: boolean;
  enhanceAdv: boolean;
  resize: boolean;
  resizeAdv: boolean;
  wm: boolean;
  wmMore: boolean;
  compress: boolean;
  rename: boolean;
}

export type AccKey = keyof AccFlags;

export function defaultAcc(): AccFlags {
  return {
    autocenter: false,
    refine: false,
    crop: false,
    enhance: false,
    enhanceAdv: false,
    resize: true,
    resizeAdv: false,
    wm: false,
    wmMore: false,
    compress: false,
    rename: false,
  };
}

export function loadStoredAcc(stored: unknown): AccFlags {
  const d = defaultAcc();
  const checks = Object.fromEntries(Object.keys(d).map((k) => [k, isBool])) as Record<AccKey, Check>;
  return overlayChecked(d, stored, checks);
}


