// One-line summaries of the inspector's sections and the other values the
// inspector derives from the options: the export reason and the count of
// scope pictures without a mask.
import type { Translate } from '../i18n';
import type {
  AutoCenterOptions,
  CompressOptions,
  CropOptions,
  FontInfo,
  FormatChoice,
  RenameOptions,
  ResizeOptions,
  ScannedImage,
  WatermarkOptions,
} from '../shell/types';
import { byteTargetText } from './compressTarget';

/** The mode's label without a trailing part in parentheses. */
const modeLabel = (text: string) => text.replace(/\s*\([^)]*\)\s*$/, '');

export function resizeSummary(o: ResizeOptions, t: Translate): string {
  const side = (v: number) => (v === 0 ? t('rs.auto') : String(v));
  let s = `${side(o.width)} × ${side(o.height)}`;
  if (o.keepAspect && o.width > 0 && o.height > 0) s += ` · ${modeLabel(t(`rs.${o.mode}`))}`;
  return s;
}

export interface ExportState {
  total: number;
  valid: boolean;
  busy: boolean;
  selectedCount: number;
}

/** Why export is not possible, as a text key, or null. */
export function exportReason(s: ExportState): string | null {
  if (s.total === 0) return 'rs.needImages';
  if (!s.valid) return 'rs.invalid';
  if (s.busy) return 'rs.busy';
  if (s.selectedCount === 0) return 'rs.needSelect';
  return null;
}

/** Scope pictures without a saved mask, while refine is on and the mask table is known; else 0. */
export function missingMasks(refineOn: boolean, has: Record<string, boolean> | null, scopePaths: string[]): number {
  if (!refineOn || has === null) return 0;
  return scopePaths.filter((p) => has[p] !== true).length;
}

const isWholeFree = (c: CropOptions) =>
  c.aspect.kind === 'free' && c.rect.x === 0 && c.rect.y === 0 && c.rect.w === 1 && c.rect.h === 1;

export function cropSummary(c: CropOptions, t: Translate): string {
  if (!c.enabled) return t('acc.off');
  const shape = c.aspect.kind === 'ratio' ? `${c.aspect.w}:${c.aspect.h}` : t('crop.free');
  return isWholeFree(c) ? shape : `${shape} · ${t('acc.custom')}`;
}

export const cropIsWholeFree = isWholeFree;

export type ShapeKind = 'square' | 'landscape' | 'portrait';

/** More than one of square, landscape and portrait in the scope. */
export function isMixedScope(items: readonly ScannedImage[]): boolean {
  const kinds = new Set<ShapeKind>();
  for (const it of items) {
    kinds.add(it.width === it.height ? 'square' : it.width > it.height ? 'landscape' : 'portrait');
    if (kinds.size > 1) return true;
  }
  return false;
}

export function autoCenterSummary(ac: AutoCenterOptions, t: Translate): string {
  if (!ac.enabled) return t('ac.sumOff');
  const side = (v: number) => (v === 0 ? '—' : String(v));
  return t('ac.sumOn', { w: side(ac.width), h: side(ac.height), p: Math.round(ac.paddingPct) });
}

export function watermarkSummary(wm: WatermarkOptions, fonts: readonly FontInfo[], t: Translate): string {
  if (!wm.enabled) return t('acc.off');
  const parts: string[] = [];
  const blank = wm.text.content.trim() === '';
  if (wm.mode === 'tiled') {
    parts.push(t('acc.tiled'));
    if (wm.kind === 'text') parts.push(blank ? t('acc.noText') : t('wm.text'));
    else parts.push(wm.image.path ? t('acc.logo') : t('acc.noLogo'));
    parts.push(t(wm.tile.pattern === 'grid' ? 'wm.patGrid' : 'wm.patStag'));
    parts.push(`${Math.round(wm.tile.spacingPct)}%`);
  } else if (wm.kind === 'text') {
    parts.push(t('acc.single'), t('wm.text'));
    parts.push(blank ? t('acc.noText') : (fonts.find((f) => f.id === wm.text.font)?.name ?? wm.text.font));
    parts.push(`${Math.round(wm.text.sizePct * 10) / 10}%`);
  } else {
    parts.push(t('acc.single'), t('acc.logo'));
    if (wm.image.path) parts.push(wm.place.custom ? t('acc.custom') : t(`acc.a.${wm.place.anchor}`));
    else parts.push(t('acc.noLogo'));
    parts.push(`${Math.round(wm.image.widthPct)}%`);
  }
  return parts.join(' · ');
}

export function formatName(format: FormatChoice, t: Translate): string {
  return { source: t('rs.formatSource'), jpeg: 'JPEG', png: 'PNG', webp: 'WebP' }[format];
}

export function compressSummary(c: CompressOptions, format: FormatChoice, t: Translate): string {
  const name = formatName(format, t);
  if (format === 'png' || format === 'webp') return t('acc.cpNA', { fmt: name });
  if (c.targetBytes === null) return t('acc.off');
  return `${name} · ${t('acc.target', { size: byteTargetText(c.targetBytes) })}`;
}

export function renameSummary(r: RenameOptions, t: Translate): string {
  if (!r.enabled) return t('acc.off');
  const parts: string[] = [];
  if (r.prefix !== '') parts.push(t('acc.rnPrefix', { p: r.prefix }));
  if (r.suffix !== '') parts.push(t('acc.rnSuffix', { s: r.suffix }));
  if (r.numbering) parts.push(t('acc.rnNumber'));
  if (parts.length === 0) parts.push(t('acc.rnKeep'));
  return parts.join(' · ');
}

/** The rename preview's count line: the text and whether it warns. */
export function renameCountLine(rows: number, withIssues: number, t: Translate): { text: string; warn: boolean } {
  const one = withIssues === 1;
  const key = rows === 1 ? (one ? 'rn.countOneOk' : 'rn.countOne') : one ? 'rn.countOk' : 'rn.count';
  return { text: t(key, { n: rows, m: withIssues }), warn: withIssues > 0 };
}
