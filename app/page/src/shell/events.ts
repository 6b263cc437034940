// Event subscription through the shell: the shell numbers each listener, and
// only events with listeners cross the bridge. Handlers receive the payload
// alone; every subscription resolves to its own unsubscribe function.
import { bridge, call } from './bridge';
import type { AiDonePayload, AiEventPayload, BatchDonePayload, BatchEventPayload } from './types';

/** The shell's own commands; no other shell command is allowed. */
export const SHELL_LISTEN = 'shell:event.listen';
export const SHELL_UNLISTEN = 'shell:event.unlisten';

type Handler = (payload: unknown) => void;

const handlers = new Map<number, { event: string; handler: Handler }>();
let sinkInstalled = false;

function deliver(event: string, payload: unknown): void {
  for (const entry of [...handlers.values()]) {
    if (entry.event !== event) continue;
    try {
      entry.handler(payload);
    } catch (err) {
      // One failing handler must not starve the others; the window's error
      // hook still sees it.
      setTimeout(() => {
        throw err;
      });
    }
  }
}

/** Forgets every handler (tests switch bridges between cases). */
export function resetEvents(): void {
  handlers.clear();
  sinkInstalled = false;
}

/** Subscribes `handler` to `event`; resolves to the function that removes it. */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!sinkInstalled) {
    bridge().onEvent(deliver);
    sinkInstalled = true;
  }
  const id = await call<number>(SHELL_LISTEN, { event });
  handlers.set(id, { event, handler: handler as Handler });
  return () => {
    if (!handlers.delete(id)) return;
    call<null>(SHELL_UNLISTEN, { event, id }).catch(() => undefined);
  };
}

export const onBatchEvent = (handler: (payload: BatchEventPayload) => void) => listen('vanteq-batch', handler);
export const onBatchDone = (handler: (payload: BatchDonePayload) => void) => listen('vanteq-batch-done', handler);
export const onAiEvent = (handler: (payload: AiEventPayload) => void) => listen('vanteq-ai', handler);
export const onAiDone = (handler: (payload: AiDonePayload) => void) => listen('vanteq-ai-done', handler);

/** Files dragged over the web view, in the web view's coordinates. */
export interface DragPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: DragPosition }
  | { type: 'over'; position: DragPosition }
  | { type: 'drop'; paths: string[]; position: DragPosition }
  | { type: 'leave' };

export const DRAG_EVENTS = {
  enter: 'shell-drag-enter',
  over: 'shell-drag-over',
  drop: 'shell-drag-drop',
  leave: 'shell-drag-leave',
} as const;

/** Subscribes to the four drag-and-drop events; one function removes all four. */
export async function onDragDrop(handler: (event: DragDropEvent) => void): Promise<() => void> {
  const offs = await Promise.all([
    listen<{ paths: string[]; position: DragPosition }>(DRAG_EVENTS.enter, (p) =>
      handler({ type: 'enter', paths: p.paths, position: p.position }),
    ),
    listen<{ position: DragPosition }>(DRAG_EVENTS.over, (p) => handler({ type: 'over', position: p.position })),
    listen<{ paths: string[]; position: DragPosition }>(DRAG_EVENTS.drop, (p) =>
      handler({ type: 'drop', paths: p.paths, position: p.position }),
    ),
    listen(DRAG_EVENTS.leave, () => handler({ type: 'leave' })),
  ]);
  return () => offs.forEach((off) => off());
}
