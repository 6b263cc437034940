// The page's settings in the web view's local storage, one JSON text per key.
// A key that is absent or not JSON reads as its default; a failing write is
// ignored (the setting then lasts only until the window closes).

export const StorageKeys = {
  lang: 'vanteq.lang',
  theme: 'vanteq.theme',
  workers: 'vanteq.workers',
  options: 'vanteq.options',
  edit: 'vanteq.edit',
  outDir: 'vanteq.outDir',
  acc: 'vanteq.acc',
  galleryMode: 'vanteq.gallery.mode',
  gallerySize: 'vanteq.gallery.size',
  galleryHeight: 'vanteq.gallery.h',
  compressDraft: 'vanteq.compressDraft',
} as const;

export type StorageKey = (typeof StorageKeys)[keyof typeof StorageKeys];

/** The parsed JSON under `key`, or undefined when it is absent, unreadable or not JSON. */
export function readStored(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return undefined;
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or switched off: the value lives on in memory.
  }
}
