// The crop frame over the original picture: draw by dragging on the picture,
// move by dragging inside the frame, resize with eight handles, nudge with the
// arrow keys. Works in pixels of the upright picture; every new frame goes to
// `onFrame`, at most one per animation frame while dragging.
import { useRef } from 'react';
import type { Translate } from '../i18n';
import type { CropOptions } from '../shell/types';
import { cropRectPixels, reducedRatio } from '../options';
import type { Box } from '../preview/previewLogic';
import { HANDLES, drawFrame, moveFrame, nudgeStep, resizeFrame, type Frame, type Handle } from './cropFrame';
import { useFrameQueue } from './useFrameQueue';
import './editors.css';

export interface CropFrameEditorProps {
  /** the picture's display box in the stage (unzoomed canvas pixels) */
  box: Box;
  /** the upright picture's size; both above 0 */
  W: number;
  H: number;
  crop: CropOptions;
  zoom: number;
  panMode: boolean;
  t: Translate;
  onFrame(frame: Frame): void;
}

type Interaction =
  | { kind: 'draw'; x0: number; y0: number }
  | { kind: 'move'; start: Frame; x0: number; y0: number }
  | { kind: 'resize'; start: Frame; handle: Handle };

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

const pct = (v: number) => `${v * 100}%`;

export function CropFrameEditor({ box, W, H, crop, zoom, panMode, t, onFrame }: CropFrameEditorProps) {
  const layerRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);
  // Held outside the view state: pointer movement costs no redraw of its own.
  const action = useRef<Interaction | null>(null);
  /** The press position on screen; moves that have not left it change nothing. */
  const pressAt = useRef<{ x: number; y: number; moved: boolean } | null>(null);
  const frames = useFrameQueue(onFrame);

  const pic = { W, H };
  const frame = cropRectPixels(W, H, crop);
  const ratio = reducedRatio(crop.aspect);

  const toPicture = (e: { clientX: number; clientY: number }) => {
    const r = layerRef.current!.getBoundingClientRect();
    return { x: ((e.clientX - r.left) / r.width) * W, y: ((e.clientY - r.top) / r.height) * H };
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || panMode || e.altKey) return; // the stage pans
    e.stopPropagation();
    e.preventDefault();
    const target = e.target as HTMLElement;
    const p = toPicture(e);
    const handle = target.closest<HTMLElement>('[data-handle]')?.dataset.handle as Handle | undefined;
    if (handle) action.current = { kind: 'resize', start: frame, handle };
    else if (target.closest('.crop-frame')) action.current = { kind: 'move', start: frame, x0: p.x, y0: p.y };
    else action.current = { kind: 'draw', x0: p.x, y0: p.y };
    pressAt.current = { x: e.clientX, y: e.clientY, moved: false };
    e.currentTarget.setPointerCapture(e.pointerId);
    frameRef.current?.focus({ preventScroll: true });
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const a = action.current;
    const at = pressAt.current;
    if (!a || !at) return;
    if (!at.moved && e.clientX === at.x && e.clientY === at.y) return;
    at.moved = true;
    const p = toPicture(e);
    if (a.kind === 'move') frames.schedule(moveFrame(pic, a.start, p.x - a.x0, p.y - a.y0));
    else if (a.kind === 'resize') frames.schedule(resizeFrame(pic, ratio, a.start, a.handle, p.x, p.y));
    else frames.schedule(drawFrame(pic, ratio, a.x0, a.y0, p.x, p.y));
  };

  const onPointerEnd = () => {
    if (!action.current) return;
    frames.flush();
    action.current = null;
    pressAt.current = null;
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    const dir = ARROWS[e.key];
    if (!dir) return;
    e.preventDefault();
    e.stopPropagation();
    const step = nudgeStep(pic, e.shiftKey);
    frames.send(moveFrame(pic, frame, dir[0] * step, dir[1] * step));
  };

  const rectStyle = { left: pct(frame.x / W), top: pct(frame.y / H), width: pct(frame.w / W), height: pct(frame.h / H) };
  return (
    <div
      ref={layerRef}
      className={`crop-layer${panMode ? ' is-pan' : ''}`}
      data-crop-editor=""
      style={{
        left: box.left,
        top: box.top,
        width: box.width,
        height: box.height,
        ['--inv-zoom' as string]: String(1 / zoom),
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onDoubleClick={(e) => e.stopPropagation()}
    >
      <div className="crop-shade">
        <div className="crop-hole" style={rectStyle} />
      </div>
      <div
        ref={frameRef}
        className="crop-frame"
        role="group"
        tabIndex={0}
        aria-label={t('crop.editorLabel')}
        onKeyDown={onKeyDown}
        style={rectStyle}
      >
        <div className="crop-grid" />
        <span className="crop-size">
          {frame.w} × {frame.h}
        </span>
        {HANDLES.map((h) => (
          <span key={h} className={`crop-handle is-${h}`} data-handle={h} />
        ))}
      </div>
    </div>
  );
}
