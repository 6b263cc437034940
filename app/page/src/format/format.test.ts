import { describe, expect, it } from 'vitest';
import { ellipsizeMiddle, fileNameOf, formatBytes, formatDims, formatDuration, hexToRgb, rgbToHex } from './index';

describe('formatters', () => {
  it.each([
    [-1, '–'],
    [NaN, '–'],
    [Infinity, '–'],
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [102400, '100 KB'],
    [5 * 1024 ** 2, '5.0 MB'],
    [1024 ** 5 * 3, '3072 TB'],
  ])('formatBytes(%d) = %s', (n, want) => expect(formatBytes(n)).toBe(want));

  it.each([
    [0, '0.0 s'],
    [4240, '4.2 s'],
    [59440, '59.4 s'],
    [59960, '1m 0s'],
    [119600, '2m 0s'],
    [119400, '1m 59s'],
    [3725000, '62m 5s'],
  ])('formatDuration(%d) = %s', (ms, want) => expect(formatDuration(ms)).toBe(want));

  it.each([
    ['/a/b/photo.jpg', 'photo.jpg'],
    ['C:\\shots\\x.png', 'x.png'],
    ['/a/b/', '/a/b/'],
    ['plain', 'plain'],
  ])('fileNameOf(%s) = %s', (p, want) => expect(fileNameOf(p)).toBe(want));

  it('ellipsizes in the middle and keeps short texts', () => {
    expect(ellipsizeMiddle('short.jpg')).toBe('short.jpg');
    expect(ellipsizeMiddle('a'.repeat(20) + 'b'.repeat(20))).toBe('a'.repeat(18) + '…' + 'b'.repeat(18));
    expect(ellipsizeMiddle('abcdefghij', 5)).toBe('ab…ij');
  });

  it('writes and reads colours', () => {
    expect(rgbToHex([255, 0, 16])).toBe('#ff0010');
    expect(hexToRgb('#FF0010')).toEqual([255, 0, 16]);
    expect(hexToRgb('00ff00')).toEqual([0, 255, 0]);
    expect(hexToRgb('#fff')).toEqual([255, 255, 255]);
    expect(hexToRgb('#gg0000')).toEqual([255, 255, 255]);
    expect(formatDims(1200, 800)).toBe('1200 × 800');
  });
});
