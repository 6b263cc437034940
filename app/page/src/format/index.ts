// Formatters shared by the page's components: sizes, durations, file names and
// colours as the user reads and types them.
import type { Rgb } from '../shell/types';

const UNITS = ['KB', 'MB', 'GB', 'TB'];

/** "512 B", "1.5 KB", "120 MB"; "–" for a count that is negative or not finite. */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '–';
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = value >= 100 ? value.toFixed(0) : value.toFixed(1);
  return `${digits} ${UNITS[unit]}`;
}

export function formatDims(width: number, height: number): string {
  return `${width} × ${height}`;
}

/**
 * "4.2 s" below a minute, else "2m 5s". The whole seconds are rounded before
 * they are split, so 119.6 s reads "2m 0s", never "1m 60s".
 */
export function formatDuration(ms: number): string {
  const seconds = ms / 1000;
  if (Math.round(seconds) < 60) return `${seconds.toFixed(1)} s`;
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}m ${whole % 60}s`;
}

/** The last part of a path split at slashes and backslashes, or the whole text when that part is empty. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  const last = parts[parts.length - 1];
  return last === '' ? path : last;
}

/** Keeps a text of at most `max` characters; a longer one keeps its two ends around "…". */
export function ellipsizeMiddle(text: string, max = 38): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  const n = Math.floor((max - 1) / 2);
  return `${chars.slice(0, n).join('')}…${chars.slice(chars.length - n).join('')}`;
}

function hexByte(value: number): string {
  const clamped = Math.min(255, Math.max(0, Math.round(Number.isFinite(value) ? value : 0)));
  return clamped.toString(16).padStart(2, '0');
}

export function rgbToHex(rgb: Rgb): string {
  return `#${hexByte(rgb[0])}${hexByte(rgb[1])}${hexByte(rgb[2])}`;
}

/** "#aabbcc" or "aabbcc" in any letter case; anything else reads as white. */
export function hexToRgb(text: string): Rgb {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (!m) return [255, 255, 255];
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}
