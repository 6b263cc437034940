import { describe, expect, it } from 'vitest';
import { CACHE_LIMIT, SKIPPED, ThumbnailLoader } from './thumbnailLoader';

/** A fetch whose calls stay open until the test settles them. */
function deferredFetch() {
  const calls: { path: string; edge: number; resolve(v: string): void; reject(e: unknown): void }[] = [];
  const fetch = (path: string, edge: number) =>
    new Promise<string>((resolve, reject) => calls.push({ path, edge, resolve, reject }));
  return { calls, fetch };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('ThumbnailLoader', () => {
  it('keeps at most three calls under way and sends the rest as calls finish', async () => {
    const { calls, fetch } = deferredFetch();
    const loader = new ThumbnailLoader(fetch);
    const paths = ['a', 'b', 'c', 'd', 'e'];
    paths.forEach((p) => loader.want(p));
    const results = paths.map((p) => loader.request(p));
    const failure = results[0].catch((e: unknown) => e);
    expect(calls.map((c) => c.path)).toEqual(['a', 'b', 'c']);
    expect(calls.every((c) => c.edge === 256)).toBe(true);
    expect(loader.inFlight).toBe(3);

    calls[1].resolve('data:b');
    await flush();
    expect(calls.map((c) => c.path)).toEqual(['a', 'b', 'c', 'd']);
    calls[0].reject('Not a recognised image file');
    await flush();
    expect(calls.map((c) => c.path)).toEqual(['a', 'b', 'c', 'd', 'e']);
    await expect(results[1]).resolves.toBe('data:b');
    expect(await failure).toBe('Not a recognised image file');
    // A failed picture is not cached, a good one is.
    expect(loader.cached('a')).toBeUndefined();
    expect(loader.cached('b')).toBe('data:b');
  });

  it('shares one pending request among all askers of a path', async () => {
    const { calls, fetch } = deferredFetch();
    const loader = new ThumbnailLoader(fetch);
    loader.want('a');
    loader.want('a');
    const first = loader.request('a');
    const second = loader.request('a');
    expect(second).toBe(first);
    expect(calls).toHaveLength(1);
    calls[0].resolve('data:a');
    await expect(second).resolves.toBe('data:a');
    // Afterwards the cache answers without a call.
    await expect(loader.request('a')).resolves.toBe('data:a');
    expect(calls).toHaveLength(1);
  });

  it('skips, without a call, requests whose cells went away before their turn', async () => {
    const { calls, fetch } = deferredFetch();
    const loader = new ThumbnailLoader(fetch);
    const paths = Array.from({ length: 500 }, (_, i) => `p${i}`);
    // Scrolling fast: each cell mounts, asks, and unmounts again.
    const results = paths.map((p) => {
      loader.want(p);
      const r = loader.request(p);
      if (p !== 'p499') loader.unwant(p);
      r.catch(() => undefined); // the cells that went away no longer listen
      return r;
    });
    expect(calls.map((c) => c.path)).toEqual(['p0', 'p1', 'p2']);
    calls.forEach((c) => c.resolve(`data:${c.path}`));
    await flush();
    // Only the cell still mounted gets its turn; the others settle as skipped.
    expect(calls.map((c) => c.path)).toEqual(['p0', 'p1', 'p2', 'p499']);
    await expect(results[10]).rejects.toBe(SKIPPED);
    // A cell that scrolls back while its request waits takes the same request again.
    loader.want('p499');
    expect(loader.request('p499')).toBe(results[499]);
  });

  it('pushes out the oldest stored thumbnail when the 601st is stored, even if it was read lately', async () => {
    const loader = new ThumbnailLoader((path) => Promise.resolve(`data:${path}`));
    for (let i = 0; i < CACHE_LIMIT; i++) {
      loader.want(`p${i}`);
      await loader.request(`p${i}`);
    }
    expect(loader.cached('p0')).toBe('data:p0'); // reading does not refresh it
    loader.want('p600');
    await loader.request('p600');
    expect(loader.cached('p0')).toBeUndefined();
    expect(loader.cached('p1')).toBe('data:p1');
    expect(loader.cached('p600')).toBe('data:p600');
  });
});
