// Paints one rectangle of the mask editor's canvas from the picture and the mask.

export type MaskView = 'after' | 'before' | 'overlay' | 'mask';

/** The red of the overlay over removed areas. */
const OVERLAY = [229, 40, 60] as const;
const OVERLAY_STRENGTH = 0.6;

/**
 * Writes the pixels [x0, x1) × [y0, y1) of `out` (RGBA, `width` pixels a row)
 * from `picture` (RGBA, same size) and `mask` (one byte per pixel).
 */
export function composeMaskView(
  out: Uint8ClampedArray | Uint8Array,
  picture: Uint8ClampedArray | Uint8Array,
  mask: Uint8Array,
  width: number,
  x0: number,
  y0: number,
  x1: number,
  y1: number,
  view: MaskView,
): void {
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = y * width + x;
      const o = i * 4;
      const m = mask[i];
      switch (view) {
        case 'mask':
          out[o] = m;
          out[o + 1] = m;
          out[o + 2] = m;
          out[o + 3] = 255;
          break;
        case 'overlay': {
          const a = ((255 - m) / 255) * OVERLAY_STRENGTH;
          for (let c = 0; c < 3; c++) {
            const v = Math.round(picture[o + c] * (1 - a) + OVERLAY[c] * a);
            out[o + c] = v < 0 ? 0 : v > 255 ? 255 : v;
          }
          out[o + 3] = 255;
          break;
        }
        case 'before':
          out[o] = picture[o];
          out[o + 1] = picture[o + 1];
          out[o + 2] = picture[o + 2];
          out[o + 3] = 255;
          break;
        default:
          out[o] = picture[o];
          out[o + 1] = picture[o + 1];
          out[o + 2] = picture[o + 2];
          out[o + 3] = m;
      }
    }
  }
}
