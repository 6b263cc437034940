// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadSettings } from './settings';
import { readStored, writeStored } from './storage';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('local storage', () => {
  it('reads an absent key or a text that is not JSON as nothing', () => {
    localStorage.setItem('vanteq.lang', 'en'); // not JSON: no quotes
    localStorage.setItem('vanteq.options', '{"width": 800,');
    expect(readStored('vanteq.lang')).toBeUndefined();
    expect(readStored('vanteq.missing')).toBeUndefined();
    const s = loadSettings();
    expect(s.lang).toBe('th');
    expect(s.options.width).toBe(1200);
  });

  it('ignores a failing write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => writeStored('vanteq.lang', 'en')).not.toThrow();
  });

  it('round-trips values as JSON', () => {
    writeStored('vanteq.workers', 6);
    expect(localStorage.getItem('vanteq.workers')).toBe('6');
    expect(readStored('vanteq.workers')).toBe(6);
  });
});
