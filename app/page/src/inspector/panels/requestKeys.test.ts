import { describe, expect, it } from 'vitest';
import { defaultEditOptions, defaultResizeOptions } from '../../options';
import { estimateKey } from './CompressPanel';
import { namesKey } from './RenamePanel';
import { checkKey } from './WatermarkPanel';

const o = defaultResizeOptions();
const e = defaultEditOptions();
const scope = (paths: string[]) => JSON.stringify(paths);

describe('what the inspector panels wait on', () => {
  it('asks again when a path in the middle of the scope changes, though its size and ends stay', () => {
    const a = scope(['/a.jpg', '/b.jpg', '/z.jpg']);
    const b = scope(['/a.jpg', '/c.jpg', '/z.jpg']);
    expect(estimateKey(a, o, e)).not.toBe(estimateKey(b, o, e));
    expect(namesKey(a, o, e, null)).not.toBe(namesKey(b, o, e, null));
  });

  it('estimates again for every option that changes the output bytes, not for renaming', () => {
    const s = scope(['/a.jpg']);
    const base = estimateKey(s, o, e);
    expect(estimateKey(s, o, { ...e, watermark: { ...e.watermark, enabled: true } })).not.toBe(base);
    expect(estimateKey(s, o, { ...e, enhance: { ...e.enhance, enabled: true } })).not.toBe(base);
    expect(estimateKey(s, o, { ...e, autocenter: { ...e.autocenter, enabled: true } })).not.toBe(base);
    expect(estimateKey(s, { ...o, quality: 70 }, e)).not.toBe(base);
    expect(estimateKey(s, o, { ...e, rename: { ...e.rename, prefix: 'x' } })).toBe(base);
  });

  it('previews names again only for size, rename, crop and folder changes', () => {
    const s = scope(['/a.jpg']);
    const base = namesKey(s, o, e, null);
    expect(namesKey(s, o, { ...e, watermark: { ...e.watermark, enabled: true } }, null)).toBe(base);
    expect(namesKey(s, o, { ...e, rename: { ...e.rename, prefix: 'x' } }, null)).not.toBe(base);
    expect(namesKey(s, o, e, '/out')).not.toBe(base);
  });

  it('checks the watermark only while it is on and only for what the check reads', () => {
    const on = { ...e.watermark, enabled: true };
    expect(checkKey(e.watermark)).toBeNull();
    expect(checkKey({ ...on, text: { ...on.text, opacity: 0.3 } })).toBe(checkKey(on));
    expect(checkKey({ ...on, text: { ...on.text, bold: true } })).not.toBe(checkKey(on));
  });
});
