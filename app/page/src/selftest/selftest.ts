// Commands that exist only when the application runs with its test commands
// switched on (the window's smoke test). The page shows their results so a
// test, or a person, can see the whole path from page to native and back.
import { call } from '../shell/bridge';

/** Replies `{echo: text, thread}` from a native worker thread. */
export const shellTestEcho = (text: string) => call<{ echo: string; thread: string }>('shell_test_echo', { text });

/** Makes the application emit `event` with `payload` from a worker thread. */
export const shellTestEmit = (event: string, payload: unknown) => call<null>('shell_test_emit', { event, payload });
