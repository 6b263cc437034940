import { describe, expect, it } from 'vitest';
import { digitsOnly, readSliderText, readWhole, sliderText } from './fieldValues';

describe('inspector field values', () => {
  it.each([
    ['25000', 20000],
    ['1200.7', 1200],
    ['', 0],
    ['abc', 0],
    ['-5', 0],
    ['800', 800],
  ])('a size field reads %j as %d', (text, want) => expect(readWhole(text)).toBe(want));

  it.each([
    // text, step, decimals, min, max, committed
    ['1,26', 0.1, 1, 0.3, 3, 1.3],
    ['+5', 0.1, 1, -3, 3, 3],
    [' -0.25 ', 0.1, 1, -3, 3, -0.2],
    ['12.4', 1, 0, -100, 100, 12],
    ['abc', 1, 0, -100, 100, null],
    ['', 1, 0, -100, 100, null],
  ])('a slider row commits %j as %s', (text, step, dec, min, max, want) => {
    expect(readSliderText(text, step, dec, min, max)).toBe(want);
  });

  it('shows values with their decimals and a plus sign when asked', () => {
    expect(sliderText(0.5, 1, true)).toBe('+0.5');
    expect(sliderText(-3, 0, true)).toBe('-3');
    expect(sliderText(0, 0, true)).toBe('0');
    expect(digitsOnly('-50')).toBe('50');
  });
});
