import { useEffect, useState } from 'react';
import { processMemory } from '../../shell/commands';

const TICK_MS = 1000;

/**
 * While `running`, refreshes the clock and asks the application's memory use
 * every second. Returns the page clock of the last tick and the last known
 * resident size (null until one is known; failed asks are ignored).
 * @param running the job is running or cancelling
 */
export function useRunningClock(running: boolean): { now: number; rssBytes: number | null } {
  const [now, setNow] = useState(() => Date.now());
  const [rssBytes, setRss] = useState<number | null>(null);
  useEffect(() => {
    if (!running) return;
    let live = true;
    setNow(Date.now());
    const timer = setInterval(() => {
      setNow(Date.now());
      processMemory().then(
        (m) => {
          if (live && typeof m.rssBytes === 'number') setRss(m.rssBytes);
        },
        () => undefined,
      );
    }, TICK_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [running]);
  return { now, rssBytes };
}
