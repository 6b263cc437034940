// The settings kept across restarts, read once at start-up. Each loader turns
// whatever was stored into a sound value of its own type.
import type { Lang } from '../i18n';
import { loadStoredAcc, loadStoredEdit, loadStoredResizeOptions, type AccFlags } from '../options';
import type { EditOptions, ResizeOptions } from '../shell/types';
import { readStored, StorageKeys } from './storage';

export type ThemeSetting = 'system' | 'light' | 'dark';

/** Worker counts offered for export; null lets the application choose. */
export const WorkerChoices: readonly number[] = [1, 2, 3, 4, 6, 8];

export interface StoredSettings {
  lang: Lang;
  theme: ThemeSetting;
  workers: number | null;
  options: ResizeOptions;
  edit: EditOptions;
  outDir: string | null;
  acc: AccFlags;
}

export function loadLang(value: unknown): Lang {
  return value === 'en' || value === 'th' ? value : 'th';
}

export function loadTheme(value: unknown): ThemeSetting {
  return value === 'light' || value === 'dark' || value === 'system' ? value : 'system';
}

export function loadWorkers(value: unknown): number | null {
  return typeof value === 'number' && WorkerChoices.includes(value) ? value : null;
}

export function loadOutDir(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null;
}

export function loadSettings(read: (key: string) => unknown = readStored): StoredSettings {
  return {
    lang: loadLang(read(StorageKeys.lang)),
    theme: loadTheme(read(StorageKeys.theme)),
    workers: loadWorkers(read(StorageKeys.workers)),
    options: loadStoredResizeOptions(read(StorageKeys.options)),
    edit: loadStoredEdit(read(StorageKeys.edit)),
    outDir: loadOutDir(read(StorageKeys.outDir)),
    acc: loadStoredAcc(read(StorageKeys.acc)),
  };
}

/** The theme drawn: the system's preference decides only for "system". */
export function effectiveTheme(setting: ThemeSetting, systemDark: boolean): 'light' | 'dark' {
  return setting === 'dark' || (setting === 'system' && systemDark) ? 'dark' : 'light';
}
