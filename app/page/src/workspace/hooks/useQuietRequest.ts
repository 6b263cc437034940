import { useEffect, useRef } from 'react';
import { QuietRequest, type QuietHandlers } from '../quietRequest';

/**
 * Sends `handlers.run()` once `key` has stayed the same for `delayMs`; a null
 * key sends nothing and drops replies still under way.
 * @param key the request's inputs as one text (null: no request)
 * @param delayMs the wait, read when the key changes
 * @param handlers the request and what to do with its reply (latest ones are used)
 */
export function useQuietRequest<T>(key: string | null, delayMs: number, handlers: QuietHandlers<T>): void {
  const ref = useRef<QuietRequest<T> | null>(null);
  ref.current ??= new QuietRequest(handlers);
  ref.current.setHandlers(handlers);

  useEffect(() => {
    ref.current!.update(key, delayMs);
    // The wait is read when the key changes; a new wait alone restarts nothing.
  }, [key]);

  useEffect(() => {
    const q = ref.current!;
    return () => q.dispose();
  }, []);
}
