// Turns whatever was stored in local storage into sound option records. A
// stored value of the wrong type or out of range never reaches a command:
// numbers are clamped into their range, anything else takes the default.
import type {
  AutoCenterOptions,
  CropOptions,
  EnhanceOptions,
  Fingerprint,
  Rgb,
  WatermarkOptions,
} from '../shell/types';
import { Anchors, defaultAutoCenter, defaultCrop, defaultEnhance, defaultWatermark } from './defaults';

export type Plain = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A plain object, or {} for anything else (null, arrays, texts, numbers). */
export function asObject(value: unknown): Plain {
  return isPlainObject(value) ? value : {};
}

/** The default record with the stored object's keys laid over it. */
export function overlay<T extends object>(defaults: T, stored: unknown): T {
  return { ...defaults, ...asObject(stored) } as T;
}

/** A finite number clamped into [lo, hi]; anything else gives `fallback`. */
export function clampOr(value: unknown, lo: number, hi: number, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(hi, Math.max(lo, value)) : fallback;
}

const roundHalfUp = (v: number) => Math.floor(v + 0.5);

export const isByte = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 255;

/** An array of exactly three integers 0..255, else white. */
export function strictRgb(value: unknown): Rgb {
  return Array.isArray(value) && value.length === 3 && value.every(isByte)
    ? [value[0], value[1], value[2]]
    : [255, 255, 255];
}

/** Three entries, each clamped to 0..255 and rounded (a non-number becomes 255); else white. */
function lenientRgb(value: unknown): Rgb {
  if (!Array.isArray(value) || value.length !== 3) return [255, 255, 255];
  const [r, g, b] = value.map((v) => roundHalfUp(clampOr(v, 0, 255, 255)));
  return [r, g, b];
}

/** `value` when it is one of `choices`, else `fallback`. */
export function oneOf<T>(value: unknown, choices: readonly T[], fallback: T): T {
  return choices.includes(value as T) ? (value as T) : fallback;
}

const ALIGNS = ['left', 'center', 'right'] as const;

const isCount = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;

function fingerprintOrNull(value: unknown): Fingerprint | null {
  const f = asObject(value);
  return isCount(f.size) && isCount(f.mtime) ? { size: f.size, mtime: f.mtime } : null;
}

const isPositiveInteger = (v: unknown) => Number.isInteger(v) && (v as number) > 0;

export function sanitizeCrop(stored: unknown): CropOptions {
  const s = asObject(stored);
  const rect = asObject(s.rect ?? defaultCrop().rect);
  const finite = ['x', 'y', 'w', 'h'].every((k) => typeof rect[k] === 'number' && Number.isFinite(rect[k]));
  const aspect = asObject(s.aspect);
  return {
    enabled: s.enabled === true,
    aspect:
      aspect.kind === 'ratio' && isPositiveInteger(aspect.w) && isPositiveInteger(aspect.h)
        ? { kind: 'ratio', w: aspect.w as number, h: aspect.h as number }
        : { kind: 'free' },
    rect: finite
      ? { x: rect.x as number, y: rect.y as number, w: rect.w as number, h: rect.h as number }
      : { x: 0, y: 0, w: 1, h: 1 },
  };
}

/** Switched off, with every stored setting that fits kept; nothing stored gives the default record. */
export function sanitizeWatermark(stored?: unknown): WatermarkOptions {
  const d = defaultWatermark();
  const s = asObject(stored);
  const text = overlay(d.text, s.text);
  const image = overlay(d.image, s.image);
  const place = overlay(d.place, s.place);
  const tile = overlay(d.tile, s.tile);
  const custom = place.custom as unknown;
  return {
    enabled: false,
    kind: s.kind === 'image' ? 'image' : 'text',
    mode: s.mode === 'tiled' ? 'tiled' : 'single',
    text: {
      ...text,
      content: typeof text.content === 'string' ? text.content : '',
      font: typeof text.font === 'string' ? text.font : d.text.font,
      bold: typeof text.bold === 'boolean' ? text.bold : d.text.bold,
      align: oneOf(text.align, ALIGNS, d.text.align),
      shadow: typeof text.shadow === 'boolean' ? text.shadow : d.text.shadow,
      color: lenientRgb(text.color),
      sizePct: clampOr(text.sizePct, 1, 40, 5),
      opacity: clampOr(text.opacity, 0, 1, 0.8),
      rotation: clampOr(text.rotation, -180, 180, 0),
      lineSpacing: clampOr(text.lineSpacing, 0.8, 3, 1.2),
    },
    image: {
      ...image,
      path: typeof image.path === 'string' ? image.path : '',
      fingerprint: fingerprintOrNull(image.fingerprint),
      widthPct: clampOr(image.widthPct, 1, 100, 20),
      opacity: clampOr(image.opacity, 0, 1, 0.8),
      rotation: clampOr(image.rotation, -180, 180, 0),
    },
    place: {
      ...place,
      anchor: oneOf(place.anchor, Anchors, d.place.anchor),
      marginPct: clampOr(place.marginPct, 0, 20, 3),
      custom:
        Array.isArray(custom) && custom.length === 2
          ? [clampOr(custom[0], 0, 1, 0.5), clampOr(custom[1], 0, 1, 0.5)]
          : null,
    },
    tile: {
      ...tile,
      pattern: tile.pattern === 'grid' ? 'grid' : 'staggered',
      spacingPct: clampOr(tile.spacingPct, 0, 150, 45),
      opacity: clampOr(tile.opacity, 0, 1, 0.22),
      rotation: clampOr(tile.rotation, -180, 180, -30),
    },
  };
}

/** Switched off; values are clamped, not rounded. */
export function sanitizeEnhance(stored: unknown): EnhanceOptions {
  const d = defaultEnhance();
  const s = asObject(stored);
  const auto = overlay(d.auto, s.auto);
  const light = overlay(d.light, s.light);
  const sharpen = overlay(d.sharpen, s.sharpen);
  const deblur = overlay(d.deblur, s.deblur);
  const level = (v: unknown) => clampOr(v, -100, 100, 0);
  return {
    enabled: false,
    auto: { ...auto, enabled: auto.enabled === true, strength: clampOr(auto.strength, 0, 100, 50) },
    light: {
      ...light,
      brightness: level(light.brightness),
      contrast: level(light.contrast),
      saturation: level(light.saturation),
      exposure: clampOr(light.exposure, -3, 3, 0),
      highlights: level(light.highlights),
      shadows: level(light.shadows),
    },
    sharpen: {
      ...sharpen,
      enabled: sharpen.enabled === true,
      amount: clampOr(sharpen.amount, 0, 200, 0),
      radius: clampOr(sharpen.radius, 0.3, 3, 1),
      threshold: clampOr(sharpen.threshold, 0, 30, 3),
    },
    deblur: {
      ...deblur,
      enabled: deblur.enabled === true,
      auto: (deblur.auto as unknown) !== false,
      sigma: clampOr(deblur.sigma, 0.3, 4, 1.5),
      strength: clampOr(deblur.strength, 0, 100, 70),
    },
  };
}

/** Switched off; sizes and the threshold rounded to whole numbers. */
export function sanitizeAutoCenter(stored: unknown): AutoCenterOptions {
  const d = defaultAutoCenter();
  const s = asObject(stored);
  const background = s.background;
  return {
    enabled: false,
    width: roundHalfUp(clampOr(s.width, 0, 20000, d.width)),
    height: roundHalfUp(clampOr(s.height, 0, 20000, d.height)),
    paddingPct: clampOr(s.paddingPct, 0, 40, d.paddingPct),
    allowUpscale: s.allowUpscale === true,
    background: background === 'white' || background === 'transparent' || background === 'custom' ? background : 'white',
    color: strictRgb(s.color),
    alphaThreshold: roundHalfUp(clampOr(s.alphaThreshold, 1, 254, d.alphaThreshold)),
    ignoreHaze: s.ignoreHaze !== false,
  };
}
