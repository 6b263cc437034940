import { memo } from 'react';
import type { Translate } from '../i18n';
import type { ScannedImage } from '../shell/types';
import { formatBytes, formatDims } from '../format';
import { useThumbnail } from './hooks/useThumbnail';

export interface PickModifiers {
  shiftKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
}

export type PickHandler = (path: string, mods: PickModifiers) => void;

export interface CellProps {
  item: ScannedImage;
  selected: boolean;
  active: boolean;
  onPick: PickHandler;
  x: number;
  y: number;
  /** cell width */
  w: number;
  /** thumbnail height (grid only) */
  thumbH: number;
  t: Translate;
}

/** "JPG" for "jpeg", otherwise the format in capitals. */
export const formatBadge = (format: string) => (format === 'jpeg' ? 'JPG' : format.toUpperCase());

export const sizeLine = (item: ScannedImage) => `${formatDims(item.width, item.height)} · ${formatBytes(item.sizeBytes)}`;

const pick = (onPick: PickHandler, path: string) => (e: React.MouseEvent) =>
  onPick(path, { shiftKey: e.shiftKey, metaKey: e.metaKey, ctrlKey: e.ctrlKey });

function Thumb({ thumb, error, failText }: { thumb?: string; error?: string; failText: string }) {
  if (thumb) return <img className="gal-img" src={thumb} alt="" draggable={false} />;
  if (error !== undefined) return <span className="gal-fail" title={error}>{failText}</span>;
  return <span className="ws-spinner" aria-hidden="true" />;
}

export const GalleryCell = memo(function GalleryCell({ item, selected, active, onPick, x, y, w, thumbH, t }: CellProps) {
  const { thumb, error } = useThumbnail(item.path);
  const failed = error !== undefined;
  const line = sizeLine(item);
  return (
    <div
      role="option"
      aria-selected={selected}
      className={`gal-cell${selected ? ' is-selected' : ''}${active ? ' is-active' : ''}${failed ? ' is-failed' : ''}`}
      style={{ transform: `translate(${x}px, ${y}px)`, width: w }}
      title={`${item.name}\n${line}`}
      onClick={pick(onPick, item.path)}
      data-path={item.path}
    >
      <div className="gal-thumb ws-checker" style={{ height: thumbH }}>
        <Thumb thumb={thumb} error={error} failText={t('ws.thumbError')} />
        <span className="gal-badge">{formatBadge(item.format)}</span>
        {selected && <span className="gal-tick">✓</span>}
      </div>
      <div className="gal-name">{item.name}</div>
      <div className="gal-size">{line}</div>
    </div>
  );
});

export const GalleryRow = memo(function GalleryRow({ item, selected, active, onPick, x, y, w }: CellProps) {
  const { thumb, error } = useThumbnail(item.path);
  const failed = error !== undefined;
  return (
    <div
      role="option"
      aria-selected={selected}
      className={`gal-row${selected ? ' is-selected' : ''}${active ? ' is-active' : ''}${failed ? ' is-failed' : ''}`}
      style={{ transform: `translate(${x}px, ${y}px)`, width: w }}
      title={`${item.name}\n${item.path}`}
      onClick={pick(onPick, item.path)}
      data-path={item.path}
    >
      <div className="gal-row-thumb ws-checker">
        <Thumb thumb={thumb} error={error} failText="!" />
      </div>
      <span className="gal-name">{item.name}</span>
      <span className="gal-row-dims">{formatDims(item.width, item.height)}</span>
      <span className="gal-row-bytes">{formatBytes(item.sizeBytes)}</span>
      <span className="gal-row-badge">{formatBadge(item.format)}</span>
      <span className="gal-row-tick">{selected ? '✓' : ''}</span>
    </div>
  );
});
