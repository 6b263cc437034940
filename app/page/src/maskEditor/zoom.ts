// Zoom and pan of the editor's stage. z is relative to fit (1 = the picture fits);
// the pan is in screen pixels from the stage's centre.

export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 40;

export interface ViewTransform {
  z: number;
  panX: number;
  panY: number;
}

export function clampZoom(z: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
}

/** The scale at which the proxy fits the stage with a 12-pixel margin; 1 until both are known. */
export function fitScale(stageW: number, stageH: number, proxyW: number, proxyH: number): number {
  if (!(stageW > 0 && stageH > 0 && proxyW > 0 && proxyH > 0)) return 1;
  return Math.min((stageW - 24) / proxyW, (stageH - 24) / proxyH);
}

/** New zoom `z` (clamped) keeping the screen point (cx, cy), from the stage's centre, fixed. */
export function zoomAbout(v: ViewTransform, z: number, cx: number, cy: number): ViewTransform {
  const next = clampZoom(z);
  const ratio = next / v.z;
  return { z: next, panX: cx - (cx - v.panX) * ratio, panY: cy - (cy - v.panY) * ratio };
}
