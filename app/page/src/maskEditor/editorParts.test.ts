import { describe, expect, it } from 'vitest';
import { growSize, maxBrushSize, shrinkSize, sizeFromSlider, sliderFromSize } from './brushSize';
import { identifyKey, keyAction, type KeyLike } from './editorKeys';
import { initialTokens, isDirty, tokensReducer, type TokenAction } from './editorTokens';
import { RepaintScheduler } from './repaint';
import { fitScale, zoomAbout } from './zoom';

describe('brush size', () => {
  it('maps the slider exponentially (M = 600)', () => {
    const rows: [number, number][] = [
      [0, 2],
      [45, 26],
      [50, 35],
      [100, 600],
    ];
    for (const [pos, size] of rows) expect(sizeFromSlider(pos, 600)).toBe(size);
    expect(sliderFromSize(40, 600)).toBe(53);
    expect(sliderFromSize(1, 600)).toBe(0);
  });

  it('takes the maximum from the proxy', () => {
    expect(maxBrushSize(3000, 2000)).toBe(600);
    expect(maxBrushSize(500, 300)).toBe(250);
    expect(maxBrushSize(10, 4)).toBe(8);
    expect(maxBrushSize(0, 0)).toBe(8);
  });

  it('steps with the bracket keys within 2..M', () => {
    expect(growSize(40, 600)).toBe(48);
    expect(shrinkSize(40)).toBe(34);
    expect(growSize(590, 600)).toBe(600);
    expect(shrinkSize(2)).toBe(2);
  });
});

describe('dirty tokens', () => {
  const run = (...actions: TokenAction[]) => actions.reduce(tokensReducer, initialTokens);
  const loaded: TokenAction = { type: 'loaded', cursor: 3, ops: 5 };

  it('undo then redo is not dirty', () => {
    const s = run(loaded, { type: 'moved', cursor: 2, ops: 5 });
    expect(isDirty(s)).toBe(true);
    expect(isDirty(tokensReducer(s, { type: 'moved', cursor: 3, ops: 5 }))).toBe(false);
  });

  it('a new stroke is dirty even where cursor and op count match the saved ones', () => {
    const s = run(loaded, { type: 'moved', cursor: 2, ops: 5 }, { type: 'recorded', cursor: 3, ops: 3 });
    expect(isDirty(s)).toBe(true);
    const same = run(loaded, { type: 'moved', cursor: 2, ops: 5 });
    expect(isDirty(tokensReducer(same, { type: 'recorded', cursor: 3, ops: 5 }))).toBe(true);
  });

  it('a save marks what was sent; a stroke that ended meanwhile stays unsaved', () => {
    const before = run(loaded, { type: 'recorded', cursor: 4, ops: 4 });
    const sent = before.current;
    const during = tokensReducer(before, { type: 'recorded', cursor: 5, ops: 5 });
    const saved = tokensReducer(during, { type: 'saved', sent, cursor: 5, ops: 5 });
    expect(isDirty(saved)).toBe(true);
    expect(isDirty(tokensReducer(before, { type: 'saved', sent, cursor: 4, ops: 4 }))).toBe(false);
  });
});

describe('keys', () => {
  const press = (key: string, code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
    key,
    code,
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    ...mods,
  });

  it('identifies keys of a Thai layout by their physical key', () => {
    // What a Thai Kedmanee layout types on those keys.
    const rows: [string, string, string][] = [
      ['ำ', 'KeyE', 'e'],
      ['พ', 'KeyR', 'r'],
      ['อ', 'KeyV', 'v'],
      ['ิ', 'KeyB', 'b'],
      ['บ', 'BracketLeft', '['],
      ['ล', 'BracketRight', ']'],
      ['จ', 'Digit0', '0'],
      ['ๅ', 'Digit1', '1'],
      ['ผ', 'KeyZ', 'z'],
    ];
    for (const [key, code, id] of rows) expect(identifyKey({ key, code })).toBe(id);
  });

  it('prefers the character when it is a Latin letter, digit or bracket', () => {
    expect(identifyKey({ key: 'a', code: 'KeyQ' })).toBe('a'); // AZERTY
    expect(identifyKey({ key: 'E', code: 'KeyE' })).toBe('e');
    expect(identifyKey({ key: ' ', code: 'Space' })).toBe(' ');
    expect(identifyKey({ key: 'Escape', code: 'Escape' })).toBe('Escape');
    expect(identifyKey({ key: 'Shift', code: 'ShiftLeft' })).toBeNull();
  });

  it('maps presses to actions', () => {
    expect(keyAction(press('z', 'KeyZ', { ctrlKey: true }))).toBe('undo');
    expect(keyAction(press('Z', 'KeyZ', { metaKey: true, shiftKey: true }))).toBe('redo');
    expect(keyAction(press('ผ', 'KeyZ', { ctrlKey: true }))).toBe('undo');
    expect(keyAction(press('y', 'KeyY', { ctrlKey: true }))).toBe('redo');
    expect(keyAction(press('s', 'KeyS', { metaKey: true }))).toBe('save');
    expect(keyAction(press('e', 'KeyE', { ctrlKey: true }))).toBeNull();
    expect(keyAction(press('ำ', 'KeyE'))).toBe('erase');
    expect(keyAction(press('บ', 'BracketLeft'))).toBe('smaller');
    expect(keyAction(press(' ', 'Space'))).toBe('pan');
    expect(keyAction(press('x', 'KeyX'))).toBeNull();
  });
});

describe('zoom', () => {
  it('keeps the point under the pointer fixed and stays within 0.2..40', () => {
    const c = { x: -300, y: -200 }; // a corner, from the stage's centre
    const before = { z: 1, panX: 10, panY: 5 };
    const after = zoomAbout(before, 3, c.x, c.y);
    // The picture point under c: (c − pan) / z, the same before and after.
    expect((c.x - after.panX) / after.z).toBeCloseTo((c.x - before.panX) / before.z);
    expect((c.y - after.panY) / after.z).toBeCloseTo((c.y - before.panY) / before.z);
    expect(zoomAbout(before, 100, 0, 0).z).toBe(40);
    expect(zoomAbout(before, 0.01, 0, 0).z).toBe(0.2);
  });

  it('fits with a margin, or 1 until sizes are known', () => {
    expect(fitScale(1024, 624, 2000, 1000)).toBe(0.5);
    expect(fitScale(0, 600, 2000, 1000)).toBe(1);
  });
});

describe('repaint', () => {
  it('merges rectangles into one draw per frame', () => {
    const frames: (() => void)[] = [];
    const drawn: unknown[] = [];
    const s = new RepaintScheduler((r) => drawn.push(r), (cb) => frames.push(cb), () => undefined);
    s.add(5, 5, 10, 10);
    s.add(0, 8, 6, 20);
    s.add(3, 3, 3, 9); // empty
    expect(frames).toHaveLength(1);
    frames[0]();
    expect(drawn).toEqual([{ x0: 0, y0: 5, x1: 10, y1: 20 }]);
    s.add(1, 1, 2, 2);
    s.cancel();
    expect(frames).toHaveLength(2);
    frames[1]();
    expect(drawn).toHaveLength(1);
  });
});
