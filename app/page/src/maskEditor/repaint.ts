// Coalesces the mask's changed rectangles into one pending rectangle that is
// drawn at the next display frame, at most once per frame.

export interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export class RepaintScheduler {
  private pending: Rect | null = null;
  private frame: number | null = null;

  constructor(
    private readonly draw: (r: Rect) => void,
    private readonly request: (cb: () => void) => number = (cb) => requestAnimationFrame(cb),
    private readonly cancelFrame: (id: number) => void = (id) => cancelAnimationFrame(id),
  ) {}

  add(x0: number, y0: number, x1: number, y1: number): void {
    if (x0 >= x1 || y0 >= y1) return;
    const p = this.pending;
    this.pending = p
      ? { x0: Math.min(p.x0, x0), y0: Math.min(p.y0, y0), x1: Math.max(p.x1, x1), y1: Math.max(p.y1, y1) }
      : { x0, y0, x1, y1 };
    if (this.frame === null) {
      this.frame = this.request(() => {
        this.frame = null;
        const r = this.pending;
        this.pending = null;
        if (r) this.draw(r);
      });
    }
  }

  cancel(): void {
    if (this.frame !== null) this.cancelFrame(this.frame);
    this.frame = null;
    this.pending = null;
  }
}
