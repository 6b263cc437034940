import { describe, expect, it } from 'vitest';
import { defaultAcc, defaultEditOptions, defaultResizeOptions, loadStoredEdit } from '../options';
import { loadSettings } from './settings';
import { StorageKeys } from './storage';

/** A storage reader over a map of already parsed values. */
const storageOf = (values: Record<string, unknown>) => (key: string) => values[key];

describe('settings loading', () => {
  it('gives the first-start defaults for empty storage', () => {
    const s = loadSettings(storageOf({}));
    expect(s).toEqual({
      lang: 'th',
      theme: 'system',
      workers: null,
      options: defaultResizeOptions(),
      edit: defaultEditOptions(),
      outDir: null,
      acc: defaultAcc(),
    });
    expect(s.acc.resize).toBe(true);
  });

  it.each([
    [StorageKeys.lang, 'fr', 'lang', 'th'],
    [StorageKeys.lang, 'en', 'lang', 'en'],
    [StorageKeys.theme, 'blue', 'theme', 'system'],
    [StorageKeys.theme, 'dark', 'theme', 'dark'],
    [StorageKeys.workers, 5, 'workers', null],
    [StorageKeys.workers, '6', 'workers', null],
    [StorageKeys.workers, 6, 'workers', 6],
    [StorageKeys.outDir, 42, 'outDir', null],
    [StorageKeys.outDir, '   ', 'outDir', null],
    [StorageKeys.outDir, '/out', 'outDir', '/out'],
    [StorageKeys.acc, [true], 'acc', defaultAcc()],
    [StorageKeys.acc, { crop: true, resize: 'no' }, 'acc', { ...defaultAcc(), crop: true }],
  ] as const)('%s = %j loads %s as %j', (key, stored, field, want) => {
    expect(loadSettings(storageOf({ [key]: stored }))[field]).toEqual(want);
  });

  it.each([
    ['a fractional width', { width: 1200.5 }, {}],
    ['a quality given as text', { quality: '90' }, {}],
    ['a quality out of range', { quality: 0 }, {}],
    ['a side above the planner limit', { height: 20001 }, {}],
    ['an unknown mode and format', { mode: 'stretch', format: 'gif', pngLevel: 9 }, {}],
    ['a padding colour with four channels', { padColor: [1, 2, 3, 4] }, {}],
    ['an array instead of an object', [800, 800], {}],
    ['null', null, {}],
    ['sound values next to bad ones', { width: 800, height: -1, nameSuffix: false, padColor: [0, 0, 0] }, { width: 800, nameSuffix: false, padColor: [0, 0, 0] }],
  ])('resize options with %s keep only what fits', (_name, stored, kept) => {
    expect(loadSettings(storageOf({ [StorageKeys.options]: stored })).options).toEqual({ ...defaultResizeOptions(), ...kept });
  });
});

describe('stored edit loader', () => {
  it('switches every tool but rename and the size target off, keeping their settings', () => {
    const stored = {
      compress: { targetBytes: 500000 },
      rename: { enabled: true, prefix: 'shop', start: 10 },
      crop: { enabled: true, aspect: { kind: 'ratio', w: 4, h: 3 }, rect: { x: 0.1, y: 0.1, w: 0.8, h: 0.8 } },
      watermark: { enabled: true, text: { content: '© Shop' } },
      enhance: { enabled: true, sharpen: { enabled: true, amount: 40 } },
      refine: { enabled: true, decontaminate: true, transparent: false, bg: [10, 20, 30] },
      autocenter: { enabled: true, width: 1000 },
    };
    const e = loadStoredEdit(stored);
    expect([e.crop.enabled, e.watermark.enabled, e.enhance.enabled, e.refine.enabled, e.autocenter.enabled]).toEqual([false, false, false, false, false]);
    expect(e.rename).toEqual({ ...defaultEditOptions().rename, enabled: true, prefix: 'shop', start: 10 });
    expect(e.compress.targetBytes).toBe(500000);
    expect(e.crop.aspect).toEqual({ kind: 'ratio', w: 4, h: 3 });
    expect(e.watermark.text.content).toBe('© Shop');
    expect(e.enhance.sharpen).toEqual({ enabled: true, amount: 40, radius: 1, threshold: 3 });
    expect(e.refine).toEqual({ enabled: false, decontaminate: false, transparent: false, bg: [10, 20, 30] });
    expect(e.autocenter.width).toBe(1000);
  });

  it.each([
    ['a refine background with 256 loads as white', { refine: { bg: [255, 0, 256] } }, (e: ReturnType<typeof loadStoredEdit>) => e.refine.bg, [255, 255, 255]],
    ['transparent stays on unless exactly false', { refine: { transparent: 'no' } }, (e: ReturnType<typeof loadStoredEdit>) => e.refine.transparent, true],
    ['a byte target of 0 is no target', { compress: { targetBytes: 0 } }, (e: ReturnType<typeof loadStoredEdit>) => e.compress.targetBytes, null],
    ['a fractional byte target is no target', { compress: { targetBytes: 1.5 } }, (e: ReturnType<typeof loadStoredEdit>) => e.compress.targetBytes, null],
    ['rename fields of the wrong type keep their defaults', { rename: { enabled: 'yes', padding: 9, separator: '/', prefix: 5 } }, (e: ReturnType<typeof loadStoredEdit>) => e.rename, defaultEditOptions().rename],
    ['parts that are not objects count as {}', { compress: 5, rename: [true], crop: 'x' }, (e: ReturnType<typeof loadStoredEdit>) => e, defaultEditOptions()],
  ])('%s', (_name, stored, read, want) => {
    expect(read(loadStoredEdit(stored))).toEqual(want);
  });

  it.each([undefined, null, 'garbage', 12, []])('a stored edit of %j loads as the defaults', (stored) => {
    expect(loadStoredEdit(stored)).toEqual(defaultEditOptions());
  });
});
