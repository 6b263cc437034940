// A request that waits until its inputs have been quiet for a while: each new
// key restarts the wait, and a reply is used only while its key is still the
// current one and no later request was sent. Every view that asks the
// application about the options (preview, estimate, names, watermark check)
// goes through it, so a slider drag costs one request.

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: string };

export interface QuietHandlers<T> {
  /** the request itself */
  run(): Promise<T>;
  /** the reply of the latest request, unless something newer came meanwhile */
  settle(outcome: Outcome<T>): void;
  /** called when the wait starts for a new key (for "estimating…" states) */
  waiting?(): void;
  /** called when the request is sent */
  sent?(): void;
}

export class QuietRequest<T> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private key: string | null = null;
  /** Raised on every new key and every send; a reply of an older value is dropped. */
  private generation = 0;

  constructor(private handlers: QuietHandlers<T>) {}

  setHandlers(handlers: QuietHandlers<T>): void {
    this.handlers = handlers;
  }

  /**
   * The inputs as they stand: `key` null means "no request now" (and drops any
   * reply still under way). The same key again changes nothing.
   */
  update(key: string | null, delayMs: number): void {
    if (key === this.key) return;
    this.key = key;
    this.generation++;
    this.clearTimer();
    if (key === null) return;
    this.handlers.waiting?.();
    this.timer = setTimeout(() => this.send(), delayMs);
  }

  /** Sends again for the current key after the wait (the inputs did not change but a refresh is due). */
  restart(delayMs: number): void {
    const key = this.key;
    this.key = null;
    this.update(key, delayMs);
  }

  dispose(): void {
    this.clearTimer();
    this.key = null;
    this.generation++;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private send(): void {
    this.timer = null;
    const mine = ++this.generation;
    this.handlers.sent?.();
    let reply: Promise<T>;
    try {
      reply = this.handlers.run();
    } catch (err) {
      reply = Promise.reject(err);
    }
    reply.then(
      (value) => {
        if (mine === this.generation) this.handlers.settle({ ok: true, value });
      },
      (err: unknown) => {
        if (mine === this.generation) this.handlers.settle({ ok: false, error: String(err) });
      },
    );
  }
}
