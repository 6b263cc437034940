import { afterEach, describe, expect, it } from 'vitest';
import { nativeBridge } from './bridge';

// The shell's injected API as the page sees it: JSON text both ways.
function installShell(reply: (cmd: string, argsJson: string) => Promise<string>) {
  let sink: ((event: string, payloadJson: string) => void) | null = null;
  (globalThis as { window?: unknown }).window = {
    __VANTEQ__: { invoke: reply, onEvent: (fn: typeof sink) => (sink = fn) },
  };
  return (event: string, payload: unknown) => sink?.(event, JSON.stringify(payload));
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('native bridge', () => {
  it('sends the arguments as JSON text and parses the reply', async () => {
    const seen: [string, string][] = [];
    installShell(async (cmd, argsJson) => {
      seen.push([cmd, argsJson]);
      return '{"dataUrl":"data:,","srcWidth":3}';
    });
    await expect(nativeBridge().invoke('get_preview', { path: '/a b.jpg', maxEdge: 2000 })).resolves.toEqual({
      dataUrl: 'data:,',
      srcWidth: 3,
    });
    expect(seen).toEqual([['get_preview', '{"path":"/a b.jpg","maxEdge":2000}']]);
  });

  it('rejects with the error text whatever form the shell rejects in', async () => {
    installShell(async () => {
      throw new Error('Command nope not found');
    });
    await expect(nativeBridge().invoke('nope', {})).rejects.toBe('Command nope not found');
    installShell(() => Promise.reject('No images selected'));
    await expect(nativeBridge().invoke('start_batch', {})).rejects.toBe('No images selected');
  });

  it('fails every call outside the desktop shell', async () => {
    (globalThis as { window?: unknown }).window = {};
    await expect(nativeBridge().invoke('ai_status', {})).rejects.toBe('The desktop shell is not available');
  });

  it('hands events over with their payload parsed', () => {
    const send = installShell(async () => 'null');
    const got: unknown[] = [];
    nativeBridge().onEvent((event, payload) => got.push([event, payload]));
    send('vanteq-ai', { jobId: 2, phase: 'start' });
    expect(got).toEqual([['vanteq-ai', { jobId: 2, phase: 'start' }]]);
  });
});
