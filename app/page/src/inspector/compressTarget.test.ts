import { describe, expect, it } from 'vitest';
import { byteTargetText, changeUnit, firstDraft, leaveField, numberText, readTarget } from './compressTarget';

describe('compress target field', () => {
  it.each([
    [2_097_152, undefined, { text: '2', unit: 'MB' }],
    [307_200, undefined, { text: '300', unit: 'KB' }],
    [1_000_000, undefined, { text: '976.5625', unit: 'KB' }],
    [1_572_864, { text: '1.5', unit: 'MB' }, { text: '1.5', unit: 'MB' }], // as typed
    [1_572_864, { text: '2', unit: 'MB' }, { text: '1536', unit: 'KB' }], // a draft of another target is ignored
    [null, { text: '2', unit: 'MB' }, { text: '', unit: 'KB' }],
  ])('target %s with stored draft %j shows %j', (target, stored, want) => {
    expect(firstDraft(target, stored)).toEqual(want);
  });

  it('reads a target from the leading number and refuses 0 and letters', () => {
    expect(readTarget('1.5', 'MB')).toBe(1_572_864);
    expect(readTarget('300 KB', 'KB')).toBe(307_200);
    expect(readTarget('0.0001', 'KB')).toBe(1); // never below one byte
    expect(readTarget('0', 'KB')).toBeNull();
    expect(readTarget('abc', 'MB')).toBeNull();
    expect(readTarget('', 'MB')).toBeNull();
  });

  it('converts the number when the unit changes and keeps the bytes', () => {
    expect(changeUnit({ text: '300', unit: 'KB' }, 'MB', 307_200)).toEqual({ text: '0.292969', unit: 'MB' });
    expect(changeUnit({ text: 'x', unit: 'KB' }, 'MB', null)).toEqual({ text: 'x', unit: 'MB' });
    expect(numberText(307_200, 'MB')).toBe('0.292969');
  });

  it('puts the target back when the field is left with text that does not read', () => {
    expect(leaveField({ text: 'abc', unit: 'KB' }, 307_200)).toEqual({ text: '300', unit: 'KB' });
    expect(leaveField({ text: '0', unit: 'KB' }, null)).toEqual({ text: '', unit: 'KB' });
    expect(leaveField({ text: '1.50', unit: 'MB' }, 1_572_864)).toEqual({ text: '1.5', unit: 'MB' });
  });

  it('summarises whole megabytes as MB and anything else as KB', () => {
    expect(byteTargetText(2_097_152)).toBe('2 MB');
    expect(byteTargetText(1_572_864)).toBe('1536 KB');
    expect(byteTargetText(307_200)).toBe('300 KB');
  });
});
