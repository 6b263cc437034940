// Picking pictures in the gallery: plain click, Cmd/Ctrl toggle and Shift range.
export interface Selection {
  selected: ReadonlySet<string>;
  active: string | null;
  /** path of the last plain or toggling pick */
  anchor: string | null;
}

export interface PickMods {
  shiftKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
}

export function emptySelection(): Selection {
  return { selected: new Set(), active: null, anchor: null };
}

export function pick(paths: readonly string[], sel: Selection, path: string, mods: PickMods): Selection {
  if (mods.shiftKey && sel.anchor !== null) {
    const from = paths.indexOf(sel.anchor);
    const to = paths.indexOf(path);
    if (from >= 0 && to >= 0) {
      const [lo, hi] = from <= to ? [from, to] : [to, from];
      return { selected: new Set(paths.slice(lo, hi + 1)), active: path, anchor: sel.anchor };
    }
  }
  if (mods.metaKey || mods.ctrlKey) {
    const selected = new Set(sel.selected);
    if (selected.has(path)) selected.delete(path);
    else selected.add(path);
    return { selected, active: path, anchor: path };
  }
  return { selected: new Set([path]), active: path, anchor: path };
}

/** Removes the selected pictures from the list (the files stay on disk). */
export function removeSelected<T extends { path: string }>(items: readonly T[], sel: Selection): { items: T[]; sel: Selection } {
  const kept = items.filter((i) => !sel.selected.has(i.path));
  const active = sel.active !== null && sel.selected.has(sel.active) ? null : sel.active;
  const anchor = sel.anchor !== null && sel.selected.has(sel.anchor) ? null : sel.anchor;
  return { items: kept, sel: { selected: new Set(), active, anchor } };
}
