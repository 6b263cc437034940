// Texts built from option records: the watermark problem line and the
// one-line summary of the enhance section.
import type { Translate } from '../i18n';
import type { EnhanceOptions, LightSpec, Problem } from '../shell/types';

/** The text shown for one row of the watermark check; codes the page does not know give none. */
export function watermarkProblemText(problem: Problem, t: Translate): string | null {
  switch (problem.code) {
    case 'logoMissing':
      return t('wm.logoMissing');
    case 'logoUnreadable':
      return t('wm.logoUnreadable', { detail: problem.detail });
    case 'logoChanged':
      return t('wm.logoChanged');
    case 'unsupportedGlyph':
      return t('wm.unsupported', { chars: problem.detail });
    case 'fontError':
      return t('wm.fontError', { detail: problem.detail });
    case 'textEmpty':
      return t('wm.textEmpty');
    default:
      return null;
  }
}

export const LightKeys: readonly (keyof LightSpec)[] = [
  'brightness',
  'contrast',
  'saturation',
  'exposure',
  'highlights',
  'shadows',
];

const roundHalfUp = (v: number) => Math.floor(v + 0.5);

function signed(text: string, value: number): string {
  return value > 0 ? `+${text}` : text;
}

export function enhanceSummary(enhance: EnhanceOptions, t: Translate): string {
  if (!enhance.enabled) return t('acc.off');
  const parts: string[] = [];
  if (enhance.auto.enabled && enhance.auto.strength > 0) parts.push(t('enh.sumAuto', { n: roundHalfUp(enhance.auto.strength) }));
  for (const key of LightKeys) {
    const value = enhance.light[key];
    if (value === 0) continue;
    if (key === 'exposure') {
      const tenth = roundHalfUp(value * 10) / 10;
      parts.push(`${t(`enh.${key}`)} ${signed(tenth.toFixed(1), tenth)} EV`);
    } else {
      const whole = roundHalfUp(value);
      parts.push(`${t(`enh.${key}`)} ${signed(String(whole), whole)}`);
    }
  }
  if (enhance.sharpen.enabled && enhance.sharpen.amount > 0)
    parts.push(t('enh.sumSharpen', { n: roundHalfUp(enhance.sharpen.amount) }));
  if (enhance.deblur.enabled && enhance.deblur.strength > 0)
    parts.push(t('enh.sumDeblur', { n: roundHalfUp(enhance.deblur.strength) }));
  if (parts.length === 0) return t('enh.sumNone');
  if (parts.length <= 3) return parts.join(' · ');
  return `${parts.slice(0, 3).join(' · ')} · ${t('enh.sumMore', { n: parts.length - 3 })}`;
}
