import { useCallback, useEffect, useRef, useState } from 'react';
import { revealInFinder } from '../../shell/commands';

/**
 * Shows a path in the file manager and remembers whether the last try failed
 * (a moved or deleted file or folder), for the `job.openFailed` hint.
 * A reply that arrives after the component is gone is dropped.
 */
export function useReveal(): { failed: boolean; reveal: (path: string) => void; clearHint: () => void } {
  const [failed, setFailed] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const reveal = useCallback((path: string) => {
    setFailed(false);
    revealInFinder(path).catch(() => {
      if (live.current) setFailed(true);
    });
  }, []);
  const clearHint = useCallback(() => setFailed(false), []);
  return { failed, reveal, clearHint };
}
