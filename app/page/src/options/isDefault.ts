// Whether a group of settings is at its defaults (the reset buttons are
// disabled then). Compared field by field, never by serialised text.
import type { DeblurSpec, EnhanceOptions, LightSpec, SharpenSpec, WatermarkOptions } from '../shell/types';
import { defaultDeblur, defaultEnhance, defaultWatermark } from './defaults';
import { LightKeys } from './texts';

/** Deep equality of plain JSON-like values, key order ignored. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => sameValue(v, b[i]));
  }
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

export function isWatermarkDefault(wm: WatermarkOptions): boolean {
  return sameValue({ ...wm, enabled: false }, defaultWatermark());
}

export function isLightDefault(light: LightSpec): boolean {
  return LightKeys.every((k) => light[k] === 0);
}

export function isSharpenDefault(sharpen: SharpenSpec): boolean {
  return !sharpen.enabled && sharpen.amount === 0 && sharpen.radius === 1 && sharpen.threshold === 3;
}

export function isDeblurDefault(deblur: DeblurSpec): boolean {
  return sameValue(deblur, defaultDeblur());
}

export function isEnhanceDefault(enhance: EnhanceOptions): boolean {
  return sameValue({ ...enhance, enabled: false }, defaultEnhance());
}
