/**
 * Captures the pointer on `el` and hands every move to `onMove` until the
 * button is let go or the move is cancelled (the gallery's resize handle,
 * the preview's pan and split line).
 */
export function followPointer(el: HTMLElement, pointerId: number, onMove: (ev: PointerEvent) => void): void {
  el.setPointerCapture(pointerId);
  const up = () => {
    el.removeEventListener('pointermove', onMove);
    el.removeEventListener('pointerup', up);
    el.removeEventListener('pointercancel', up);
  };
  el.addEventListener('pointermove', onMove);
  el.addEventListener('pointerup', up);
  el.addEventListener('pointercancel', up);
}
