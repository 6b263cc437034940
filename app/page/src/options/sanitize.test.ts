import { describe, expect, it } from 'vitest';
import { translate } from '../i18n';
import { defaultEnhance, defaultWatermark } from './defaults';
import { isDeblurDefault, isEnhanceDefault, isLightDefault, isSharpenDefault, isWatermarkDefault } from './isDefault';
import { sanitizeAutoCenter, sanitizeCrop, sanitizeEnhance, sanitizeWatermark } from './sanitize';
import { enhanceSummary, watermarkProblemText } from './texts';

const t = (key: string, vars?: Record<string, string | number>) => translate('en', key, vars);

describe('sanitizers', () => {
  it.each([
    ['a ratio of 4.5 : 3 loads as free', { aspect: { kind: 'ratio', w: 4.5, h: 3 } }, { kind: 'free' }, { x: 0, y: 0, w: 1, h: 1 }],
    ['a rect with a text member loads as the whole picture', { rect: { x: '0.1', y: 0, w: 1, h: 1 } }, { kind: 'free' }, { x: 0, y: 0, w: 1, h: 1 }],
    ['a sound ratio and rect are kept, unclamped', { aspect: { kind: 'ratio', w: 3, h: 2 }, rect: { x: -0.1, y: 0.2, w: 2, h: 0.5 } }, { kind: 'ratio', w: 3, h: 2 }, { x: -0.1, y: 0.2, w: 2, h: 0.5 }],
  ])('crop: %s', (_name, stored, aspect, rect) => {
    const c = sanitizeCrop(stored);
    expect(c.aspect).toEqual(aspect);
    expect(c.rect).toEqual(rect);
  });

  it.each([undefined, null, 'text', 7, [1, 2]])('crop, watermark, enhance and auto-centre of %j are their defaults', (stored) => {
    expect(sanitizeCrop(stored)).toEqual({ enabled: false, aspect: { kind: 'free' }, rect: { x: 0, y: 0, w: 1, h: 1 } });
    expect(sanitizeWatermark(stored)).toEqual(defaultWatermark());
    expect(sanitizeEnhance(stored)).toEqual(defaultEnhance());
    expect(sanitizeAutoCenter(stored).width).toBe(1200);
  });

  it.each([
    ['custom [2, "x"] loads as [1, 0.5]', { place: { custom: [2, 'x'] } }, (w: ReturnType<typeof sanitizeWatermark>) => w.place.custom, [1, 0.5]],
    ['a one-element custom loads as null', { place: { custom: [0.3] } }, (w: ReturnType<typeof sanitizeWatermark>) => w.place.custom, null],
    ['colour [300, -5, "a"] loads as [255, 0, 255]', { text: { color: [300, -5, 'a'] } }, (w: ReturnType<typeof sanitizeWatermark>) => w.text.color, [255, 0, 255]],
    ['an enabled mark comes back off', { enabled: true, kind: 'image', mode: 'tiled' }, (w: ReturnType<typeof sanitizeWatermark>) => [w.enabled, w.kind, w.mode], [false, 'image', 'tiled']],
    ['sizes are clamped', { text: { sizePct: 99, lineSpacing: 0 }, tile: { spacingPct: -4, rotation: 400 } }, (w: ReturnType<typeof sanitizeWatermark>) => [w.text.sizePct, w.text.lineSpacing, w.tile.spacingPct, w.tile.rotation], [40, 0.8, 0, 180]],
    ['an unknown anchor and align fall back', { place: { anchor: 'middle' }, text: { align: 'justify', bold: 'yes' } }, (w: ReturnType<typeof sanitizeWatermark>) => [w.place.anchor, w.text.align, w.text.bold], ['bottomRight', 'center', false]],
    ['a fingerprint of texts is dropped', { image: { path: '/logo.png', fingerprint: { size: '1', mtime: 2 } } }, (w: ReturnType<typeof sanitizeWatermark>) => [w.image.path, w.image.fingerprint], ['/logo.png', null]],
  ])('watermark: %s', (_name, stored, read, want) => {
    expect(read(sanitizeWatermark(stored))).toEqual(want);
  });

  it.each([
    ['width 1234.6 loads as 1235', { width: 1234.6 }, 'width', 1235],
    ['width -5 loads as 0 (the source size)', { width: -5 }, 'width', 0],
    ['alphaThreshold 0 loads as 1', { alphaThreshold: 0 }, 'alphaThreshold', 1],
    ['a colour with a fraction loads as white', { color: [1, 2, 3.5] }, 'color', [255, 255, 255]],
    ['an unknown background loads as white', { background: 'blue' }, 'background', 'white'],
    ['a padding of 55 % is clamped', { paddingPct: 55 }, 'paddingPct', 40],
    ['ignoreHaze stays on unless exactly false', { ignoreHaze: 0 }, 'ignoreHaze', true],
  ] as const)('auto-centre: %s', (_name, stored, key, want) => {
    expect(sanitizeAutoCenter(stored)[key]).toEqual(want);
  });

  it('enhance: a missing deblur.auto is on, a text sharpen.enabled is off, values are clamped', () => {
    const e = sanitizeEnhance({ enabled: true, sharpen: { enabled: 'true', amount: 500 }, deblur: { enabled: true }, light: { exposure: -7, contrast: 12.5 } });
    expect(e.enabled).toBe(false);
    expect(e.deblur).toEqual({ enabled: true, auto: true, sigma: 1.5, strength: 70 });
    expect(e.sharpen.enabled).toBe(false);
    expect(e.sharpen.amount).toBe(200);
    expect(e.light.exposure).toBe(-3);
    expect(e.light.contrast).toBe(12.5);
  });
});

describe('texts and default tests', () => {
  const on = (patch: Partial<ReturnType<typeof defaultEnhance>> = {}) => ({ ...defaultEnhance(), enabled: true, ...patch });

  it.each([
    ['off', { ...defaultEnhance() }, 'Off'],
    ['nothing set', on(), 'Nothing set'],
    ['three light values, exposure towards +infinity', on({ light: { brightness: 12.4, contrast: -3, saturation: 0, exposure: -0.25, highlights: 0, shadows: 0 } }), 'Brightness +12 · Contrast -3 · Exposure -0.2 EV'],
    ['five parts show three and "+2 more"', on({ auto: { enabled: true, strength: 49.6 }, light: { brightness: 1, contrast: 2, saturation: 3, exposure: 0, highlights: 0, shadows: 0 }, sharpen: { enabled: true, amount: 30, radius: 1, threshold: 3 } }), 'Auto 50% · Brightness +1 · Contrast +2 · +2 more'],
    ['an auto strength of 0 and a disabled deblur add nothing', on({ auto: { enabled: true, strength: 0 }, deblur: { enabled: false, auto: true, sigma: 1.5, strength: 70 } }), 'Nothing set'],
  ])('enhance summary: %s', (_name, enhance, want) => {
    expect(enhanceSummary(enhance, t)).toBe(want);
  });

  it.each([
    [{ code: 'logoUnreadable', blocking: true, detail: 'bad PNG' }, 'The logo file cannot be read: bad PNG'],
    [{ code: 'unsupportedGlyph', blocking: false, detail: '☃' }, 'These characters are not in the bundled fonts and will be skipped: ☃'],
    [{ code: 'textEmpty', blocking: true, detail: '' }, 'Type some text to see the watermark.'],
    [{ code: 'somethingNew', blocking: true, detail: 'x' }, null],
  ])('watermark problem %j', (problem, want) => {
    expect(watermarkProblemText(problem, t)).toBe(want);
  });

  it('compares field by field, ignoring the switch and key order', () => {
    const wm = defaultWatermark();
    const reordered = { ...wm, tile: { rotation: -30, opacity: 0.22, spacingPct: 45, pattern: 'staggered' as const }, enabled: true };
    expect(isWatermarkDefault(reordered)).toBe(true);
    expect(isWatermarkDefault({ ...wm, place: { ...wm.place, custom: [0.5, 0.5] } })).toBe(false);
    expect(isLightDefault(defaultEnhance().light)).toBe(true);
    expect(isSharpenDefault({ enabled: true, amount: 0, radius: 1, threshold: 3 })).toBe(false);
    expect(isDeblurDefault({ enabled: false, auto: true, sigma: 1.5, strength: 71 })).toBe(false);
    expect(isEnhanceDefault({ ...defaultEnhance(), enabled: true })).toBe(true);
  });
});
