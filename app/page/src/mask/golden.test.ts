// The brush vectors shared with the native engine's tests: both sides must
// give these digests, so the proxy preview and the saved mask agree.
import { describe, expect, it } from 'vitest';
import type { OpDto } from '../shell/types';
import goldenText from '../../../../core/tests/fixtures/brush_golden.json?raw';
import { replayMask } from './replay';

interface GoldenCase {
  name: string;
  width: number;
  height: number;
  base: 'full' | 'empty' | 'ramp';
  cursor: number;
  ops: OpDto[];
  sha256: string;
}

function baseMask(kind: GoldenCase['base'], w: number, h: number): Uint8Array {
  if (kind !== 'ramp') return new Uint8Array(w * h).fill(kind === 'full' ? 255 : 0);
  const m = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) m[y * w + x] = (7 * x + 13 * y) % 256;
  return m;
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes.slice()));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

const cases = (JSON.parse(goldenText) as { cases: GoldenCase[] }).cases;

describe('brush golden vectors', () => {
  it('has cases', () => expect(cases.length).toBeGreaterThan(0));
  it.each(cases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const h = replayMask(c.width, c.height, baseMask(c.base, c.width, c.height), c.ops, c.cursor, 1);
    expect(await sha256Hex(h.mask)).toBe(c.sha256);
  });
});
