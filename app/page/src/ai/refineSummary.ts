// The refine section's one-line summary and its count of pictures without a mask.
import type { Translate } from '../i18n';

/** Scope pictures without a saved mask; 0 while the flags are unknown. */
export function countMissing(scopePaths: readonly string[], has: Record<string, boolean> | null): number {
  if (!has) return 0;
  return scopePaths.filter((p) => has[p] !== true).length;
}

export function refineSummary(t: Translate, enabled: boolean, missing: number, activeHas: boolean): string {
  if (enabled && missing > 0) return t('ref.sumMissing', { n: missing });
  return activeHas ? t('ref.sumHas') : t('ref.sumNone');
}
