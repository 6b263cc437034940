import { useCallback, useEffect, useState, type RefObject } from 'react';
import { BUTTON_FACTOR, WHEEL_FACTOR, clampZoom } from '../previewLogic';

export interface ZoomPan {
  zoom: number;
  pan: { x: number; y: number };
  zoomIn(): void;
  zoomOut(): void;
  fit(): void;
  panBy(dx: number, dy: number): void;
  setPan(p: { x: number; y: number }): void;
}

/**
 * Zoom 1..8 and pan of the preview stage. The wheel handler is a non-passive
 * listener so it can keep the page from scrolling (React's onWheel is passive).
 * @param stage the element that takes the wheel
 * @param resetKey a value whose change sets zoom 1 and pan 0, 0 (the picture)
 */
export function useZoomPan(stage: RefObject<HTMLElement | null>, resetKey: unknown): ZoomPan {
  const [zoom, setZoom] = useState(1);
  const [pan, setPanState] = useState({ x: 0, y: 0 });
  const [key, setKey] = useState(resetKey);
  if (key !== resetKey) {
    setKey(resetKey);
    setZoom(1);
    setPanState({ x: 0, y: 0 });
  }

  const change = useCallback((f: (z: number) => number) => {
    setZoom((z) => {
      const next = clampZoom(f(z));
      if (next <= 1) setPanState({ x: 0, y: 0 });
      return next;
    });
  }, []);

  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.deltaY === 0) return;
      change((z) => (e.deltaY < 0 ? z * WHEEL_FACTOR : z / WHEEL_FACTOR));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [stage, change]);

  return {
    zoom,
    pan,
    zoomIn: () => change((z) => z * BUTTON_FACTOR),
    zoomOut: () => change((z) => z / BUTTON_FACTOR),
    fit: () => {
      setZoom(1);
      setPanState({ x: 0, y: 0 });
    },
    panBy: (dx, dy) => setPanState((p) => ({ x: p.x + dx, y: p.y + dy })),
    setPan: (p) => setPanState(zoom > 1 ? p : { x: 0, y: 0 }),
  };
}
