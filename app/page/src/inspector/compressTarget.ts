// The compress panel's size field: a draft {text, unit} that reads back as the
// user typed it (1.5 MB stays 1.5 MB, not 1536 KB), kept apart from the byte
// target it stands for.

export type SizeUnit = 'KB' | 'MB';

export interface SizeDraft {
  text: string;
  unit: SizeUnit;
}

export const UNIT_BYTES: Record<SizeUnit, number> = { KB: 1024, MB: 1_048_576 };
export const DRAFT_KEY = 'vanteq.compressDraft';
export const DEFAULT_DRAFT: SizeDraft = { text: '300', unit: 'KB' };

/** A number with at most six decimals and no trailing zeros. */
const sixDecimals = (v: number) => (v.toFixed(6).includes('.') ? v.toFixed(6).replace(/\.?0+$/, '') : v.toFixed(6));

/** A byte count in a unit, as the field shows it. */
export function numberText(bytes: number, unit: SizeUnit): string {
  return sixDecimals(bytes / UNIT_BYTES[unit]);
}

/** The leading decimal number of a text when it is finite and above 0, else null. */
function leadingNumber(text: string): number | null {
  const m = /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?/i.exec(text);
  if (!m) return null;
  const v = Number(m[0]);
  return Number.isFinite(v) && v > 0 ? v : null;
}

/** The target a text stands for in a unit, or null when it does not read as one. */
export function readTarget(text: string, unit: SizeUnit): number | null {
  const v = leadingNumber(text);
  return v === null ? null : Math.max(1, Math.round(v * UNIT_BYTES[unit]));
}

export function isDraft(v: unknown): v is SizeDraft {
  if (typeof v !== 'object' || v === null) return false;
  const d = v as Record<string, unknown>;
  return typeof d.text === 'string' && (d.unit === 'KB' || d.unit === 'MB');
}

/** The first draft for a target: the stored one when it reads as exactly that target. */
export function firstDraft(target: number | null, stored: unknown): SizeDraft {
  if (target === null) return { text: '', unit: 'KB' };
  if (isDraft(stored) && readTarget(stored.text, stored.unit) === target) return { text: stored.text, unit: stored.unit };
  const unit: SizeUnit = target >= UNIT_BYTES.MB && target % UNIT_BYTES.MB === 0 ? 'MB' : 'KB';
  return { text: numberText(target, unit), unit };
}

/** The summary's size: whole megabytes as MB, anything else as KB. */
export function byteTargetText(target: number): string {
  if (target >= UNIT_BYTES.MB && target % UNIT_BYTES.MB === 0) return `${numberText(target, 'MB')} MB`;
  return `${numberText(target, 'KB')} KB`;
}

/** Switching units keeps the bytes and converts the number. */
export function changeUnit(draft: SizeDraft, unit: SizeUnit, target: number | null): SizeDraft {
  return { text: target === null ? draft.text : numberText(target, unit), unit };
}

/** Leaving the field: back to the target's text when the typing does not read, else the number normalised. */
export function leaveField(draft: SizeDraft, target: number | null): SizeDraft {
  const v = leadingNumber(draft.text);
  if (v === null) return { ...draft, text: target === null ? '' : numberText(target, draft.unit) };
  return { ...draft, text: sixDecimals(v) };
}
