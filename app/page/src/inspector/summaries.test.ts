import { describe, expect, it } from 'vitest';
import { defaultEditOptions, defaultResizeOptions, defaultWatermark } from '../options';
import type { WatermarkOptions } from '../shell/types';
import { picture, t } from '../workspace/testing/fixtures';
import {
  autoCenterSummary,
  compressSummary,
  cropSummary,
  exportReason,
  isMixedScope,
  missingMasks,
  renameCountLine,
  renameSummary,
  resizeSummary,
  watermarkSummary,
} from './summaries';
import { BUILT_IN_FONTS } from './panels/WatermarkPanel';

const ro = defaultResizeOptions();
const ed = defaultEditOptions();
const wm = (over: Partial<WatermarkOptions>): WatermarkOptions => ({ ...defaultWatermark(), enabled: true, ...over });

describe('inspector derived values', () => {
  it.each([
    [{}, '1200 × 1200 · Fit'],
    [{ width: 0 }, 'auto × 1200'],
    [{ keepAspect: false }, '1200 × 1200'],
    [{ mode: 'pad' as const }, '1200 × 1200 · Padding'],
  ])('resize summary of %j is %s', (over, want) => expect(resizeSummary({ ...ro, ...over }, t)).toBe(want));

  it.each([
    [{ total: 0, valid: false, busy: true, selectedCount: 0 }, 'rs.needImages'],
    [{ total: 3, valid: false, busy: true, selectedCount: 0 }, 'rs.invalid'],
    [{ total: 3, valid: true, busy: true, selectedCount: 0 }, 'rs.busy'],
    [{ total: 3, valid: true, busy: false, selectedCount: 0 }, 'rs.needSelect'],
    [{ total: 3, valid: true, busy: false, selectedCount: 2 }, null],
  ])('export reason of %j is %s', (s, want) => expect(exportReason(s)).toBe(want));

  it('counts scope pictures without a mask only while refine is on and the table is known', () => {
    const has = { '/a': true, '/b': false };
    expect(missingMasks(true, has, ['/a', '/b', '/c'])).toBe(2);
    expect(missingMasks(false, has, ['/a', '/b', '/c'])).toBe(0);
    expect(missingMasks(true, null, ['/a', '/b'])).toBe(0);
  });

  it.each([
    [{ ...ed.crop }, 'Off'],
    [{ ...ed.crop, enabled: true }, 'Free'],
    [{ ...ed.crop, enabled: true, rect: { x: 0.1, y: 0, w: 0.9, h: 1 } }, 'Free · Custom'],
    [{ ...ed.crop, enabled: true, aspect: { kind: 'ratio' as const, w: 4, h: 3 } }, '4:3 · Custom'], // even over the whole picture
  ])('crop summary %#', (crop, want) => expect(cropSummary(crop, t)).toBe(want));

  it('summarises auto-centre with a dash for a source-sized side', () => {
    expect(autoCenterSummary({ ...ed.autocenter, enabled: true, width: 0, paddingPct: 8.4 }, t)).toBe('—×1200 px, padding 8%');
    expect(autoCenterSummary(ed.autocenter, t)).toBe('Off');
  });

  it.each([
    [wm({}), 'Single · Text · no text yet · 5%'],
    [wm({ text: { ...defaultWatermark().text, content: '© QD', font: 'noto-sans', sizePct: 4.25 } }), 'Single · Text · Noto Sans · 4.3%'],
    [wm({ text: { ...defaultWatermark().text, content: 'x', font: 'mystery' } }), 'Single · Text · mystery · 5%'],
    [wm({ kind: 'image' }), 'Single · Logo · no logo chosen · 20%'],
    [wm({ kind: 'image', image: { ...defaultWatermark().image, path: '/l.png' } }), 'Single · Logo · bottom right · 20%'],
    [wm({ kind: 'image', image: { ...defaultWatermark().image, path: '/l.png' }, place: { anchor: 'top', marginPct: 3, custom: [0.4, 0.4] } }), 'Single · Logo · Custom · 20%'],
    [wm({ mode: 'tiled' }), 'Tiled · no text yet · Staggered · 45%'],
    [{ ...defaultWatermark() }, 'Off'],
  ])('watermark summary %#', (w, want) => expect(watermarkSummary(w, BUILT_IN_FONTS, t)).toBe(want));

  it.each([
    [null, 'jpeg' as const, 'Off'],
    [1_572_864, 'jpeg' as const, 'JPEG · Target 1536 KB'],
    [2_097_152, 'source' as const, 'Same as original · Target 2 MB'],
    [307_200, 'png' as const, 'PNG · size target not used'],
  ])('compress summary of %s for %s', (targetBytes, format, want) => {
    expect(compressSummary({ targetBytes }, format, t)).toBe(want);
  });

  it('summarises rename and counts the rows that need attention', () => {
    const rn = { ...ed.rename, enabled: true };
    expect(renameSummary(rn, t)).toBe('Running Number');
    expect(renameSummary({ ...rn, numbering: false }, t)).toBe('Original names');
    expect(renameSummary({ ...rn, prefix: 'shop', suffix: 'x' }, t)).toBe('Prefix shop · Suffix x · Running Number');
    expect(renameCountLine(75, 1, t)).toEqual({ text: '75 files · 1 needs attention', warn: true });
    expect(renameCountLine(1, 0, t)).toEqual({ text: '1 file · 0 need attention', warn: false });
  });

  it('calls a scope mixed when it holds more than one shape', () => {
    expect(isMixedScope([picture(1), picture(2)])).toBe(false);
    expect(isMixedScope([picture(1), picture(2, { width: 500, height: 500 })])).toBe(true);
  });
});
