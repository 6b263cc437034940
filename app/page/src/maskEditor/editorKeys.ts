// The editor's keyboard: which key a press means and what it does. Keys are
// named by their character when that is a Latin letter, a digit or a bracket,
// else by the physical key, so the shortcuts work on a Thai layout too.

export interface KeyLike {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
}

/** "e", "1", "[", " ", "Escape" …, or null for a key the editor does not know. */
export function identifyKey(e: Pick<KeyLike, 'key' | 'code'>): string | null {
  if (e.key === 'Escape') return 'Escape';
  if (/^[a-z0-9[\]]$/i.test(e.key)) return e.key.toLowerCase();
  if (e.code === 'Space' || e.key === ' ') return ' ';
  const letter = /^Key([A-Z])$/.exec(e.code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(e.code);
  if (digit) return digit[1];
  if (e.code === 'BracketLeft') return '[';
  if (e.code === 'BracketRight') return ']';
  return null;
}

export type KeyAction =
  | 'undo'
  | 'redo'
  | 'save'
  | 'erase'
  | 'restore'
  | 'revert'
  | 'smaller'
  | 'larger'
  | 'before'
  | 'fit'
  | 'oneToOne'
  | 'pan'
  | 'escape';

/** The action of a key press, or null; Cmd/Ctrl combinations other than the three do nothing. */
export function keyAction(e: KeyLike): KeyAction | null {
  const k = identifyKey(e);
  if (k === null) return null;
  if (e.metaKey || e.ctrlKey) {
    if (k === 'z') return e.shiftKey ? 'redo' : 'undo';
    if (k === 'y') return 'redo';
    if (k === 's') return 'save';
    return null;
  }
  const table: Record<string, KeyAction> = {
    e: 'erase',
    r: 'restore',
    v: 'revert',
    '[': 'smaller',
    ']': 'larger',
    b: 'before',
    '0': 'fit',
    '1': 'oneToOne',
    ' ': 'pan',
    Escape: 'escape',
  };
  return table[k] ?? null;
}

/** Text fields keep their keys; sliders, boxes and buttons do not type. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target.isContentEditable) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color'].includes(target.type);
}
