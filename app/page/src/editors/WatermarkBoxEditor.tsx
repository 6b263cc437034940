// The dashed box over the output view where the last preview placed a single
// watermark. Dragging snaps to the nine anchor positions (Shift drags freely)
// and keeps the margin; the result is a custom centre point, or the value from
// before the drag when it is cancelled.
import { useRef, useState } from 'react';
import type { Translate } from '../i18n';
import type { WatermarkOptions } from '../shell/types';
import type { Box } from '../preview/previewLogic';
import { boxCentre, boxGeometry, dragCentre, nudgeCentre, type WmBox } from './watermarkBox';
import { useFrameQueue } from './useFrameQueue';
import './editors.css';

export type Centre = [number, number];

export interface WatermarkBoxEditorProps {
  /** the output's display box in the stage (unzoomed canvas pixels) */
  box: Box;
  wmBox: WmBox;
  /** the output's size in pixels; both above 0 */
  frameW: number;
  frameH: number;
  watermark: WatermarkOptions;
  zoom: number;
  t: Translate;
  onCentre(centre: Centre | null): void;
}

interface Drag {
  pointerId: number;
  start: Centre;
  px: number;
  py: number;
  before: Centre | null;
  moved: boolean;
}

export function WatermarkBoxEditor({ box, wmBox, frameW, frameH, watermark, zoom, t, onCentre }: WatermarkBoxEditorProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const centres = useFrameQueue<Centre | null>(onCentre);
  const [shown, setShown] = useState<Centre | null>(null);

  const geo = boxGeometry(wmBox, frameW, frameH, watermark.place.marginPct);
  const [, , bw, bh] = wmBox;

  const end = () => {
    drag.current = null;
    setShown(null);
  };

  const cancel = () => {
    const d = drag.current;
    if (!d) return;
    centres.drop();
    end();
    if (d.moved) centres.send(d.before);
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || e.altKey) return;
    e.stopPropagation();
    e.preventDefault();
    drag.current = {
      pointerId: e.pointerId,
      start: boxCentre(wmBox),
      px: e.clientX,
      py: e.clientY,
      before: watermark.place.custom ? [watermark.place.custom[0], watermark.place.custom[1]] : null,
      moved: false,
    };
    e.currentTarget.setPointerCapture(e.pointerId);
    boxRef.current?.focus({ preventScroll: true });
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || (e.clientX === d.px && e.clientY === d.py && !d.moved)) return;
    d.moved = true;
    const r = layerRef.current!.getBoundingClientRect();
    const c = dragCentre(geo, d.start, e.clientX - d.px, e.clientY - d.py, r.width, r.height, e.shiftKey);
    setShown(c);
    centres.schedule(c);
  };

  const onPointerUp = () => {
    if (!drag.current) return;
    centres.flush();
    end();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') {
      if (drag.current) {
        e.preventDefault();
        e.stopPropagation();
        cancel();
      }
      return;
    }
    const custom = watermark.place.custom;
    const from: Centre = custom ? [custom[0], custom[1]] : boxCentre(wmBox);
    const c = nudgeCentre(geo, from, e.key, e.shiftKey);
    if (!c) return;
    e.preventDefault();
    e.stopPropagation();
    centres.send(c);
  };

  const [cx, cy] = shown ?? boxCentre(wmBox);
  return (
    <div
      ref={layerRef}
      className="wm-layer"
      data-wm-editor=""
      style={{
        left: box.left,
        top: box.top,
        width: box.width,
        height: box.height,
        ['--inv-zoom' as string]: String(1 / zoom),
      }}
    >
      <div
        ref={boxRef}
        className="wm-box"
        role="group"
        tabIndex={0}
        aria-label={t('wm.editBox')}
        style={{
          left: `${(cx - bw / 2) * 100}%`,
          top: `${(cy - bh / 2) * 100}%`,
          width: `${bw * 100}%`,
          height: `${bh * 100}%`,
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={cancel}
        onKeyDown={onKeyDown}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <span className="wm-corner is-nw" />
        <span className="wm-corner is-ne" />
        <span className="wm-corner is-sw" />
        <span className="wm-corner is-se" />
      </div>
    </div>
  );
}
