// Whether the editor holds unsaved work: the state it shows and the state last
// saved are each a token (edits recorded since loading, cursor, op count). An
// undo followed by a redo comes back to the saved token; a new stroke never
// does, even where cursor and op count happen to match.

export interface StateToken {
  edits: number;
  cursor: number;
  ops: number;
}

export interface TokenState {
  /** operations recorded since the picture was loaded */
  edits: number;
  current: StateToken;
  saved: StateToken;
}

export type TokenAction =
  | { type: 'loaded'; cursor: number; ops: number }
  | { type: 'recorded'; cursor: number; ops: number }
  | { type: 'moved'; cursor: number; ops: number }
  | { type: 'saved'; sent: StateToken; cursor: number; ops: number };

export const initialTokens: TokenState = {
  edits: 0,
  current: { edits: 0, cursor: 0, ops: 0 },
  saved: { edits: 0, cursor: 0, ops: 0 },
};

export function tokensReducer(s: TokenState, a: TokenAction): TokenState {
  switch (a.type) {
    case 'loaded': {
      const token = { edits: 0, cursor: a.cursor, ops: a.ops };
      return { edits: 0, current: token, saved: token };
    }
    case 'recorded': {
      const edits = s.edits + 1;
      return { ...s, edits, current: { edits, cursor: a.cursor, ops: a.ops } };
    }
    case 'moved':
      return { ...s, current: { edits: s.edits, cursor: a.cursor, ops: a.ops } };
    case 'saved':
      // What was sent is saved; a stroke that ended meanwhile stays unsaved.
      return { ...s, saved: a.sent, current: { edits: s.edits, cursor: a.cursor, ops: a.ops } };
  }
}

export function isDirty(s: TokenState): boolean {
  const { current: c, saved: v } = s;
  return c.edits !== v.edits || c.cursor !== v.cursor || c.ops !== v.ops;
}
