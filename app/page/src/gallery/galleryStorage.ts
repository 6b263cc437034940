// The gallery's remembered layout: mode, cell size and panel height. A missing
// or unreadable value gives the default.
import { StorageKeys, readStored } from '../state/storage';
import type { GalleryMode } from './layout';

export { writeStored } from '../state/storage';

export const MODE_KEY = StorageKeys.galleryMode;
export const SIZE_KEY = StorageKeys.gallerySize;
export const HEIGHT_KEY = StorageKeys.galleryHeight;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function readMode(): GalleryMode {
  const v = readStored(MODE_KEY);
  return v === 'list' || v === 'grid' ? v : 'grid';
}

/** Used as stored, even outside the slider's range. */
export function readSize(): number {
  const v = readStored(SIZE_KEY);
  return finite(v) && v > 0 ? v : 120;
}

export function readHeight(): number {
  const v = readStored(HEIGHT_KEY);
  return finite(v) ? v : 280;
}
