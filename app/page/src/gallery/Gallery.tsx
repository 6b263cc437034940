// The lower panel of the workspace: every imported picture as a virtualised
// grid or list. Only the visible rows plus two on each side exist; the scroll
// offset is read once per animation frame.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { Translate } from '../i18n';
import type { ScannedImage } from '../shell/types';
import { followPointer } from '../workspace/followPointer';
import { GalleryCell, GalleryRow, type PickHandler, type PickModifiers } from './GalleryCell';
import { HEIGHT_KEY, MODE_KEY, SIZE_KEY, readHeight, readMode, readSize, writeStored } from './galleryStorage';
import {
  LIST_ROW_H,
  MIN_PANEL_H,
  SIZE_MAX,
  SIZE_MIN,
  SIZE_STEP,
  arrowTarget,
  cellPosition,
  dragHeight,
  galleryLayout,
  scrollToShowRow,
  visibleRows,
  type GalleryMode,
} from './layout';
import '../workspace/workspace.css';
import './gallery.css';

export interface GalleryProps {
  items: ScannedImage[];
  selected: ReadonlySet<string>;
  activePath: string | null;
  onPick(path: string, mods: PickModifiers): void;
  onSelectAll(): void;
  t: Translate;
}

/** A value kept in local storage, written back whenever it changes. */
function useStored<T>(key: string, read: () => T): [T, (v: T) => void] {
  const [value, setValue] = useState(read);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    writeStored(key, value);
  }, [key, value]);
  return [value, setValue];
}

/** A pure view of its inputs, like its cells: a redraw elsewhere on the page passes it by. */
export const Gallery = memo(function Gallery({ items, selected, activePath, onPick, onSelectAll, t }: GalleryProps) {
  const [mode, setMode] = useStored<GalleryMode>(MODE_KEY, readMode);
  const [size, setSize] = useStored(SIZE_KEY, readSize);
  const [height, setHeight] = useStored(HEIGHT_KEY, readHeight);
  const [area, setArea] = useState({ w: 600, h: 200 });
  const [scrollTop, setScrollTop] = useState(0);
  const scrollRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  const frame = useRef(0);

  // Cells are pure views: hand them one callback that never changes.
  const pickRef = useRef(onPick);
  pickRef.current = onPick;
  const stablePick = useCallback<PickHandler>((path, mods) => pickRef.current(path, mods), []);

  const layout = galleryLayout(mode, area.w, size, items.length);
  const activeIndex = useMemo(
    () => (activePath === null ? -1 : items.findIndex((it) => it.path === activePath)),
    [items, activePath],
  );

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => setArea({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const onScroll = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      if (scrollRef.current) setScrollTop(scrollRef.current.scrollTop);
    });
  };

  // Keep the active picture in view when it, the columns or the row pitch change.
  useEffect(() => {
    const el = scrollRef.current;
    if (!el || activeIndex < 0) return;
    const row = Math.floor(activeIndex / layout.columns);
    const to = scrollToShowRow(layout, row, el.scrollTop, el.clientHeight);
    if (to !== null) el.scrollTop = to;
    // The layout object is new every render; its columns and pitch are what matter.
  }, [activeIndex, layout.columns, layout.pitch]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if ((e.metaKey || e.ctrlKey) && (e.key === 'a' || e.key === 'A')) {
      e.preventDefault();
      onSelectAll();
      return;
    }
    const to = arrowTarget(e.key, activeIndex, layout.columns, items.length);
    if (to === null) return;
    e.preventDefault();
    onPick(items[to].path, { shiftKey: e.shiftKey, metaKey: false, ctrlKey: false });
  };

  const onHandleDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startH = panelRef.current?.getBoundingClientRect().height ?? height;
    const startY = e.clientY;
    followPointer(e.currentTarget, e.pointerId, (ev) =>
      setHeight(dragHeight(startH, startY, ev.clientY, window.innerHeight)),
    );
  };

  const range = visibleRows(layout, scrollTop, area.h);
  const cells: React.ReactNode[] = [];
  if (range) {
    const Cell = mode === 'grid' ? GalleryCell : GalleryRow;
    const from = range.first * layout.columns;
    const to = Math.min(items.length, (range.last + 1) * layout.columns);
    for (let i = from; i < to; i++) {
      const item = items[i];
      const { x, y } = cellPosition(layout, i);
      cells.push(
        <Cell
          key={item.path}
          item={item}
          selected={selected.has(item.path)}
          active={item.path === activePath}
          onPick={stablePick}
          x={x}
          y={y}
          w={layout.cellW}
          thumbH={mode === 'grid' ? layout.thumbH : LIST_ROW_H}
          t={t}
        />,
      );
    }
  }

  return (
    <section className="gallery" ref={panelRef} style={{ height: Math.max(MIN_PANEL_H, height) }}>
      <div className="gal-handle" title={t('gal.resize')} aria-hidden="true" onPointerDown={onHandleDown} />
      <div className="gal-bar">
        <div className="ws-seg" role="group" aria-label={t('gal.view')}>
          <button type="button" aria-pressed={mode === 'grid'} onClick={() => setMode('grid')}>
            {t('gal.grid')}
          </button>
          <button type="button" aria-pressed={mode === 'list'} onClick={() => setMode('list')}>
            {t('gal.list')}
          </button>
        </div>
        {mode === 'grid' && (
          <label className="gal-size-ctl">
            <span>{t('gal.size')}</span>
            <input
              type="range"
              min={SIZE_MIN}
              max={SIZE_MAX}
              step={SIZE_STEP}
              value={size}
              onChange={(e) => setSize(Number(e.target.value))}
            />
          </label>
        )}
        <span className="gal-count">{t('gal.count', { n: items.length, s: selected.size })}</span>
      </div>
      <div
        className="gal-scroll"
        ref={scrollRef}
        role="listbox"
        aria-multiselectable="true"
        tabIndex={0}
        onScroll={onScroll}
        onKeyDown={onKeyDown}
      >
        <div className={`gal-content is-${mode}`} style={{ height: layout.contentH }}>
          {cells}
        </div>
      </div>
    </section>
  );
});
