// Turns the data URLs of "refine_open" into RGBA pixels at the proxy size.
// Decoding skips colour management and premultiplication, so the bytes of a
// mask PNG arrive exactly as they were written.

function dataUrlBlob(url: string): Blob {
  const comma = url.indexOf(',');
  const head = url.slice(0, comma);
  if (!url.startsWith('data:') || comma < 0 || !head.endsWith(';base64')) throw new Error('not a base64 data URL');
  const bin = atob(url.slice(comma + 1));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Blob([bytes], { type: head.slice(5, -';base64'.length) });
}

/** A web view without image bitmaps decodes through an image element (the data URL is an allowed image source). */
async function imageElement(url: string): Promise<HTMLImageElement> {
  const img = new Image();
  img.src = url;
  await img.decode();
  return img;
}

/** The picture of `url` drawn at width × height, as RGBA bytes. */
export async function decodeRgba(url: string, width: number, height: number): Promise<Uint8ClampedArray> {
  const source =
    typeof createImageBitmap === 'function'
      ? await createImageBitmap(dataUrlBlob(url), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' })
      : await imageElement(url);
  try {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) throw new Error('canvas unavailable');
    ctx.drawImage(source, 0, 0, width, height);
    return ctx.getImageData(0, 0, width, height).data;
  } finally {
    if ('close' in source) source.close();
  }
}

/** The red channel of RGBA bytes: how a grey mask PNG becomes mask bytes. */
export function redChannel(rgba: Uint8ClampedArray): Uint8Array {
  const out = new Uint8Array(rgba.length / 4);
  for (let i = 0; i < out.length; i++) out[i] = rgba[i * 4];
  return out;
}

/** Shares of mask bytes equal to 0 and to 255, in percent. */
export function maskShares(mask: Uint8Array): { removed: number; kept: number } {
  let removed = 0;
  let kept = 0;
  for (let i = 0; i < mask.length; i++) {
    if (mask[i] === 0) removed++;
    else if (mask[i] === 255) kept++;
  }
  const n = mask.length || 1;
  return { removed: (removed * 100) / n, kept: (kept * 100) / n };
}
