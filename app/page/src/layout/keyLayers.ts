// Keys reach only the topmost layer of the page. A dialog, the mask editor or
// the export sheet registers itself while it is open; the workspace's own keys
// (select all, remove from list) run only while no layer is open, so Backspace
// in an open dialog never removes pictures behind it.
import { useEffect } from 'react';

type LayerHandler = (event: KeyboardEvent) => void;

interface Layer {
  id: number;
  handler: LayerHandler | null;
}

const layers: Layer[] = [];
let nextId = 1;
let listening = false;

function dispatch(event: KeyboardEvent): void {
  const top = layers[layers.length - 1];
  top?.handler?.(event);
}

function ensureListener(): void {
  if (listening || typeof window === 'undefined') return;
  window.addEventListener('keydown', dispatch);
  listening = true;
}

/** Adds a layer on top; the returned function removes it. */
export function pushKeyLayer(handler: LayerHandler | null = null): () => void {
  ensureListener();
  const layer = { id: nextId++, handler };
  layers.push(layer);
  return () => {
    const i = layers.findIndex((l) => l.id === layer.id);
    if (i >= 0) layers.splice(i, 1);
  };
}

/** Any layer above the page is open: registered ones, or a modal element in the document. */
export function anyLayerOpen(): boolean {
  if (layers.length > 0) return true;
  return typeof document !== 'undefined' && document.querySelector('[aria-modal="true"]') !== null;
}

/**
 * Keeps a layer registered while `open` is true. `handler` (optional) gets the
 * key presses while this layer is the topmost one.
 */
export function useKeyLayer(open: boolean, handler?: LayerHandler): void {
  useEffect(() => {
    if (!open) return undefined;
    return pushKeyLayer(handler ?? null);
  }, [open, handler]);
}

/** Forgets every layer (tests). */
export function resetKeyLayers(): void {
  layers.length = 0;
}
