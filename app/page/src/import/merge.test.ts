import { describe, expect, it } from 'vitest';
import { translate } from '../i18n';
import type { ScannedImage } from '../shell/types';
import { importNotice, newItems } from './merge';

const t = (key: string, vars?: Record<string, string | number>) => translate('en', key, vars);
const img = (path: string): ScannedImage => ({ path, name: path.slice(1), width: 10, height: 10, sizeBytes: 1, modified: 0, format: 'jpeg' });
const rejected = (n: number) => Array.from({ length: n }, (_, i) => ({ path: `/x${i}.txt`, name: `x${i}.txt`, reason: 'Unsupported file type' }));

describe('import', () => {
  it('adds only paths the list does not hold, also twice in one reply', () => {
    const list = [img('/a'), img('/b')];
    expect(newItems(list, { items: [img('/b'), img('/c'), img('/c'), img('/d')], rejected: [] }).map((i) => i.path)).toEqual(['/c', '/d']);
    expect(newItems(list, { items: [img('/a')], rejected: [] })).toEqual([]);
  });

  it.each([
    [3, 0, 'info', 'Imported 3 image(s)'],
    [0, 0, 'info', 'Imported 0 image(s)'],
    [2, 1, 'info', 'Imported 2 image(s) · 1 file(s) could not be imported'],
    [0, 4, 'error', 'Imported 0 image(s) · 4 file(s) could not be imported'],
  ] as const)('%i added, %i rejected: %s notice', (added, nRejected, kind, text) => {
    expect(importNotice(added, rejected(nRejected), t)).toEqual({ kind, text });
  });
});
