// What the on-picture editors share while dragging: at most one value per
// animation frame reaches the callback; the latest callback is always the one
// called.
import { useEffect, useRef } from 'react';

export interface FrameQueue<T> {
  /** Holds `value` for the next animation frame (a newer one replaces it). */
  schedule(value: T): void;
  /** Hands the held value, if any, to the callback now. */
  flush(): void;
  /** Forgets the held value unsent. */
  drop(): void;
  /** Hands `value` to the callback now, past the queue. */
  send(value: T): void;
}

export function useFrameQueue<T>(deliver: (value: T) => void): FrameQueue<T> {
  const waiting = useRef<T | null>(null);
  const raf = useRef(0);
  const deliverRef = useRef(deliver);
  deliverRef.current = deliver;

  useEffect(() => () => cancelAnimationFrame(raf.current), []);

  const drop = () => {
    cancelAnimationFrame(raf.current);
    raf.current = 0;
    waiting.current = null;
  };
  const flush = () => {
    const value = waiting.current;
    drop();
    if (value !== null) deliverRef.current(value);
  };
  const schedule = (value: T) => {
    waiting.current = value;
    if (!raf.current) raf.current = requestAnimationFrame(flush);
  };
  const send = (value: T) => deliverRef.current(value);
  return { schedule, flush, drop, send };
}
