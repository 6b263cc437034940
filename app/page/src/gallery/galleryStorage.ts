// The gallery's remembered layout: mode, cell size and panel height, each a
// JSON value in local storage. A missing or unreadable value gives the
// default; a failing write is ignored.
import type { GalleryMode } from './layout';

export const MODE_KEY = 'vanteq.gallery.mode';
export const SIZE_KEY = 'vanteq.gallery.size';
export const HEIGHT_KEY = 'vanteq.gallery.h';

function read(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or unavailable: the setting lasts for this session only.
  }
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function readMode(): GalleryMode {
  const v = read(MODE_KEY);
  return v === 'list' || v === 'grid' ? v : 'grid';
}

/** Used as stored, even outside the slider's range. */
export function readSize(): number {
  const v = read(SIZE_KEY);
  return finite(v) && v > 0 ? v : 120;
}

export function readHeight(): number {
  const v = read(HEIGHT_KEY);
  return finite(v) ? v : 280;
}
