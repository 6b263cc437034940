// The page's one link to the native side: a named command with a JSON object of
// arguments, answered by one JSON value or rejected with one error text, plus a
// single receiver for the events the application sends. The desktop shell
// provides `window.__VANTEQ__` before any page script runs; tests install a
// mock with `setBridge`.

export type CommandArgs = Record<string, unknown>;
export type EventSink = (event: string, payload: unknown) => void;

export interface Bridge {
  /** Calls a native command; rejects with the application's error text. */
  invoke(cmd: string, args: CommandArgs): Promise<unknown>;
  /** Installs the one receiver of native events (replaces an earlier one). */
  onEvent(sink: EventSink): void;
}

/** What the shell's injected script offers on `window.__VANTEQ__`. */
interface NativeApi {
  invoke(cmd: string, argsJson: string): Promise<string>;
  onEvent(sink: (event: string, payloadJson: string) => void): void;
}

declare global {
  interface Window {
    __VANTEQ__?: NativeApi;
  }
}

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** The bridge of the desktop shell, or one that fails every call outside it. */
export function nativeBridge(): Bridge {
  return {
    async invoke(cmd, args) {
      const api = window.__VANTEQ__;
      if (!api) throw 'The desktop shell is not available';
      let reply: string;
      try {
        reply = await api.invoke(cmd, JSON.stringify(args));
      } catch (err) {
        throw errorText(err);
      }
      return JSON.parse(reply) as unknown;
    },
    onEvent(sink) {
      window.__VANTEQ__?.onEvent((event, payloadJson) => sink(event, JSON.parse(payloadJson)));
    },
  };
}

let current: Bridge | null = null;

/** The bridge in use: the shell's unless a test installed another. */
export function bridge(): Bridge {
  current ??= nativeBridge();
  return current;
}

/** Replaces the bridge (tests); null goes back to the shell's. */
export function setBridge(next: Bridge | null): void {
  current = next;
}

/** Drops keys whose value is undefined, so they never reach the application. */
export function compactArgs(args: CommandArgs): CommandArgs {
  const out: CommandArgs = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

/** Calls `cmd` with `args` (undefined values left out); the reply is trusted to be `T`. */
export function call<T>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return bridge().invoke(cmd, compactArgs(args)) as Promise<T>;
}
