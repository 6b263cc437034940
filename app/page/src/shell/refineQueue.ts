// The mask-session writes run one after another across the whole page: the
// native side does not order them, and a later save must never be overtaken.

let tail: Promise<unknown> = Promise.resolve();

/**
 * Starts `task` once every task handed in earlier has settled, and returns the
 * task's own result or failure. A failed task never blocks the next one.
 */
export function runRefineInTurn<T>(task: () => Promise<T>): Promise<T> {
  const run = tail.then(task, task);
  tail = run.catch(() => undefined);
  return run;
}
