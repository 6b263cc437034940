// Texts of the page in Thai (the default) and English. Components get `t`, the
// lookup bound to the current language; `translate` is the unbound form.
import { en, type Dictionary, type TextKey } from './en';
import { th } from './th';

export type { Dictionary, TextKey } from './en';

export type Lang = 'th' | 'en';

export const LANGS: readonly Lang[] = ['th', 'en'];

/** Values for a text's placeholders: "{n}" takes vars.n. */
export type TextVars = Record<string, string | number>;

/** The lookup that components receive, bound to the current language. */
export type Translate = (key: string, vars?: TextVars) => string;

export const dictionaries: Record<Lang, Partial<Dictionary>> = { en, th };

/** True when a user-agent text (or, when empty, the platform text) names an Apple system. */
export function isMacPlatform(userAgent: string, platform: string): boolean {
  const text = userAgent || platform;
  return /mac|iphone|ipad|ipod/i.test(text);
}

export interface KeyLabels {
  undo: string;
  redo: string;
}

export function keyLabelsFor(mac: boolean): KeyLabels {
  return mac ? { undo: '⌘Z', redo: '⇧⌘Z' } : { undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z' };
}

/** Decided once, when the page loads. */
export const keyLabels: KeyLabels = keyLabelsFor(
  typeof navigator === 'undefined' ? false : isMacPlatform(navigator.userAgent ?? '', navigator.platform ?? ''),
);

function replaceAll(text: string, placeholder: string, value: string): string {
  return text.split(placeholder).join(value);
}

/**
 * The text of `key` in `lang` (English when that language lacks it; the key
 * itself when no language has it), with every "{name}" of `vars` filled in and
 * the platform's undo and redo keys in "{undoKeys}" and "{redoKeys}".
 */
export function translate(lang: Lang, key: string, vars?: TextVars, labels: KeyLabels = keyLabels): string {
  const own = dictionaries[lang] as Record<string, string | undefined>;
  const fallback = en as Record<string, string | undefined>;
  let text = own[key] ?? fallback[key] ?? key;
  if (vars) for (const [name, value] of Object.entries(vars)) text = replaceAll(text, `{${name}}`, String(value));
  text = replaceAll(text, '{undoKeys}', labels.undo);
  return replaceAll(text, '{redoKeys}', labels.redo);
}

/** `translate` bound to one language. */
export function translatorFor(lang: Lang): Translate {
  return (key, vars) => translate(lang, key, vars);
}

export function isTextKey(key: string): key is TextKey {
  return Object.prototype.hasOwnProperty.call(en, key);
}

/** The platform's undo and redo key labels, for tooltips. */
export const undoKeys = keyLabels.undo;
export const redoKeys = keyLabels.redo;
