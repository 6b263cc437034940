import { describe, expect, it } from 'vitest';
import { en } from './en';
import { th } from './th';
import { dictionaries, isMacPlatform, keyLabelsFor, translate } from './index';

const linux = keyLabelsFor(false);
const mac = keyLabelsFor(true);
const placeholders = (text: string) => [...new Set(text.match(/\{[a-zA-Z]+\}/g) ?? [])].sort();

describe('translate', () => {
  it.each([
    ['en', 'ws.count', { n: 3, s: 0 }, '3 images · 0 selected'],
    ['th', 'ws.count', { n: 3, s: 0 }, '3 รูป · เลือก 0'],
    ['en', 'rs.exportAll', { n: 12 }, 'Export all (12)'],
    // A parameter the text does not name is ignored; one that is missing stays as it is.
    ['en', 'pre.wide', { w: 1280, x: 9 }, 'Wide 1280 × {h}'],
    ['en', 'job.done', undefined, 'Finished'],
    // No language holds the key: the key itself is shown.
    ['th', 'no.such.key', undefined, 'no.such.key'],
  ] as const)('%s %s %j', (lang, key, vars, want) => {
    expect(translate(lang, key, vars, linux)).toBe(want);
  });

  it('replaces every occurrence of a placeholder', () => {
    const saved = dictionaries.en;
    dictionaries.en = { ...saved, 'ws.count': '{n} of {n}' };
    try {
      expect(translate('en', 'ws.count', { n: 2 }, linux)).toBe('2 of 2');
    } finally {
      dictionaries.en = saved;
    }
  });

  it('falls back to English when the chosen language lacks the key', () => {
    const saved = dictionaries.th;
    const { 'job.done': _dropped, ...rest } = saved;
    dictionaries.th = rest;
    try {
      expect(translate('th', 'job.done', undefined, linux)).toBe('Finished');
    } finally {
      dictionaries.th = saved;
    }
  });

  it.each([
    [linux, 'Opens the editor on the same mask. Undo / Redo: Ctrl+Z / Ctrl+Shift+Z. Preview updates as you paint.'],
    [mac, 'Opens the editor on the same mask. Undo / Redo: ⌘Z / ⇧⌘Z. Preview updates as you paint.'],
  ])('fills the platform key labels without parameters (%j)', (labels, want) => {
    expect(translate('en', 'rm.editHint', undefined, labels)).toBe(want);
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'MacIntel', true],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', '', true],
    ['', 'MacIntel', true],
    ['', 'Win32', false],
    ['MOZILLA (IPHONE)', '', true],
  ])('user agent %j, platform %j is a Mac: %s', (ua, platform, want) => {
    expect(isMacPlatform(ua, platform)).toBe(want);
  });
});

describe('dictionaries', () => {
  const enKeys = Object.keys(en);
  const thKeys = Object.keys(th);

  it('hold the same 576 keys', () => {
    expect(enKeys).toHaveLength(576);
    expect([...thKeys].sort()).toEqual([...enKeys].sort());
  });

  it('name keys as an area, a dot and a lower-camel-case name', () => {
    const bad = enKeys.filter((k) => !/^[a-z]+(\.[a-zA-Z0-9_]+){1,2}$/.test(k));
    expect(bad).toEqual([]);
  });

  it('have no empty text in either language', () => {
    const empty = [...enKeys.filter((k) => !en[k as keyof typeof en].trim()), ...thKeys.filter((k) => !th[k as keyof typeof th].trim())];
    expect(empty).toEqual([]);
  });

  it('give every Thai text exactly the placeholders of its English twin', () => {
    const mismatched = enKeys.filter(
      (k) => placeholders(en[k as keyof typeof en]).join() !== placeholders(th[k as keyof typeof th]).join(),
    );
    expect(mismatched).toEqual([]);
  });

  it('hold a text for every code looked up by prefix', () => {
    const codes = [
      ...['update_not_configured', 'update_unavailable', 'update_bad_signature', 'update_bad_manifest', 'update_wrong_channel',
        'update_wrong_platform', 'update_download_failed', 'update_integrity_failed', 'update_io_error'].map((c) => `upd.err.${c}`),
      ...['bug_empty', 'bug_send_failed', 'bug_save_failed', 'bug_mail_failed', 'bug_not_configured', 'bug_invalid'].map((c) => `bug.err.${c}`),
      ...['trailingDot', 'exists', 'tooLong', 'illegal', 'reserved', 'duplicate'].map((c) => `rn.issue.${c}`),
      ...['topLeft', 'top', 'topRight', 'left', 'center', 'right', 'bottomLeft', 'bottom', 'bottomRight'].map((c) => `acc.a.${c}`),
      ...['brightness', 'contrast', 'saturation', 'exposure', 'highlights', 'shadows'].map((c) => `enh.${c}`),
      ...['s1', 's2', 's3', 's4', 's6', 's7'].flatMap((s) => [`help.${s}.t`, `help.${s}.b`]),
    ];
    expect(codes.filter((k) => !(k in en))).toEqual([]);
  });
});
