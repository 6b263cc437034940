import { describe, expect, it } from 'vitest';
import { emptySelection, pick, removeSelected, type Selection } from './selection';

const paths = ['a', 'b', 'c', 'd', 'e'];
const none = { shiftKey: false, metaKey: false, ctrlKey: false };
const shift = { ...none, shiftKey: true };
const ctrl = { ...none, ctrlKey: true };
const cmd = { ...none, metaKey: true };
const sorted = (s: Selection) => [...s.selected].sort();

describe('selection', () => {
  it('picks one, toggles with Ctrl or Cmd and selects a range with Shift', () => {
    let s = pick(paths, emptySelection(), 'b', none);
    expect([sorted(s), s.active, s.anchor]).toEqual([['b'], 'b', 'b']);
    s = pick(paths, s, 'd', shift);
    expect([sorted(s), s.active, s.anchor]).toEqual([['b', 'c', 'd'], 'd', 'b']);
    s = pick(paths, s, 'a', shift);
    expect(sorted(s)).toEqual(['a', 'b']);
    s = pick(paths, s, 'e', ctrl);
    expect([sorted(s), s.anchor]).toEqual([['a', 'b', 'e'], 'e']);
    s = pick(paths, s, 'a', cmd);
    expect([sorted(s), s.active]).toEqual([['b', 'e'], 'a']);
  });

  it('after Remove from list took the anchor, Shift-click selects only the clicked picture', () => {
    let s = pick(paths, emptySelection(), 'b', none);
    const removed = removeSelected(paths.map((path) => ({ path })), s);
    expect(removed.items.map((i) => i.path)).toEqual(['a', 'c', 'd', 'e']);
    expect(removed.sel.active).toBeNull();
    s = pick(removed.items.map((i) => i.path), removed.sel, 'd', shift);
    expect(sorted(s)).toEqual(['d']);
  });

  it('keeps the active picture when it was not removed', () => {
    const s: Selection = { selected: new Set(['a', 'b']), active: 'c', anchor: 'b' };
    const removed = removeSelected(paths.map((path) => ({ path })), s);
    expect([removed.sel.active, removed.sel.anchor, removed.sel.selected.size]).toEqual(['c', null, 0]);
  });
});
