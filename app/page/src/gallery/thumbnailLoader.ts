// The page-wide thumbnail queue: at most three "get_thumbnail" calls at once,
// one shared request per path, requests for cells that scrolled away before
// their turn dropped unsent, and the last 600 thumbnails kept in memory.
import { getThumbnail } from '../shell/commands';

/** The reason a queued request was dropped because no cell wanted it any more. */
export const SKIPPED = 'skipped';

export const THUMB_EDGE = 256;
export const MAX_IN_FLIGHT = 3;
export const CACHE_LIMIT = 600;

type Fetch = (path: string, edge: number) => Promise<string>;

interface Waiting {
  path: string;
  resolve(url: string): void;
  reject(reason: unknown): void;
}

export class ThumbnailLoader {
  /** path -> data URL; Map keeps insertion order, so the first key is the oldest stored. */
  private readonly cache = new Map<string, string>();
  /** path -> the one pending result every asker of that path shares. */
  private readonly pending = new Map<string, Promise<string>>();
  /** path -> number of mounted cells that want it; absent means 0. */
  private readonly wants = new Map<string, number>();
  private readonly queue: Waiting[] = [];
  private running = 0;

  constructor(private readonly fetch: Fetch = getThumbnail) {}

  cached(path: string): string | undefined {
    return this.cache.get(path);
  }

  /** Calls under way (for tests and diagnostics). */
  get inFlight(): number {
    return this.running;
  }

  want(path: string): void {
    this.wants.set(path, (this.wants.get(path) ?? 0) + 1);
  }

  unwant(path: string): void {
    const n = (this.wants.get(path) ?? 0) - 1;
    if (n > 0) this.wants.set(path, n);
    else this.wants.delete(path);
  }

  /** The data URL: from the cache, else the shared pending result, else a new queued request. */
  request(path: string): Promise<string> {
    const hit = this.cache.get(path);
    if (hit !== undefined) return Promise.resolve(hit);
    const shared = this.pending.get(path);
    if (shared) return shared;
    const result = new Promise<string>((resolve, reject) => this.queue.push({ path, resolve, reject }));
    this.pending.set(path, result);
    this.pump();
    return result;
  }

  private store(path: string, url: string): void {
    // Storing again moves the path to the newest end.
    this.cache.delete(path);
    this.cache.set(path, url);
    while (this.cache.size > CACHE_LIMIT) {
      const oldest = this.cache.keys().next().value as string;
      this.cache.delete(oldest);
    }
  }

  private pump(): void {
    while (this.running < MAX_IN_FLIGHT && this.queue.length > 0) {
      const job = this.queue.shift()!;
      if ((this.wants.get(job.path) ?? 0) <= 0) {
        this.pending.delete(job.path);
        job.reject(SKIPPED);
        continue;
      }
      this.running++;
      this.fetch(job.path, THUMB_EDGE).then(
        (url) => {
          this.store(job.path, url);
          this.finish(job.path);
          job.resolve(url);
        },
        (err: unknown) => {
          this.finish(job.path);
          job.reject(err);
        },
      );
    }
  }

  private finish(path: string): void {
    this.running--;
    this.pending.delete(path);
    this.pump();
  }
}

let pageLoader = new ThumbnailLoader((path, edge) => getThumbnail(path, edge));

/** The one loader of the page. */
export const thumbnailLoader = (): ThumbnailLoader => pageLoader;

/** Starts afresh with an empty cache and queue (tests; a cleared thumbnail cache). */
export function resetThumbnailLoader(): void {
  pageLoader = new ThumbnailLoader((path, edge) => getThumbnail(path, edge));
}

export function requestThumbnail(path: string): Promise<string> {
  return pageLoader.request(path);
}
