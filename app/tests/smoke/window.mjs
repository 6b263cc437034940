// Driving the real application window: W3C WebDriver over HTTP against
// WebKitWebDriver (which starts the application in its automation mode),
// injected X input through xdotool, the native GTK dialogs worked with keys,
// and screenshots of the X display. Shared by smoke.mjs and e2e.mjs; run.sh
// starts the display and the driver.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const START_URL = 'vanteq://app/index.html';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The command-line options run.sh gives every suite, for node's parseArgs. */
export const RUN_OPTIONS = {
  driver: { type: 'string' },
  app: { type: 'string' },
  'drag-source': { type: 'string' },
  'data-dir': { type: 'string' },
  work: { type: 'string' },
  out: { type: 'string' },
};

/** Counts and prints checks the TAP-like way the CTest log shows. */
export class Checks {
  passed = 0;
  failed = 0;
  check(name, ok, detail = '') {
    if (ok) this.passed++;
    else this.failed++;
    console.log(`${ok ? 'ok' : 'FAIL'} - ${name}${detail ? ` (${detail})` : ''}`);
    return ok;
  }
  fail(err) {
    this.failed++;
    console.log(`FAIL - ${err.stack || err}`);
  }
  summary() {
    console.log(`${this.passed} passed, ${this.failed} failed`);
    return this.failed === 0 ? 0 : 1;
  }
}

/** How long one WebDriver request may take before the suite says what it waited for. */
export const REQUEST_LIMIT_MS = 60000;
/** The page-load and script limits each session sets in the driver itself. */
export const PAGE_LOAD_MS = 30000;
export const SCRIPT_MS = 60000;

export class Driver {
  /** `log`: the driver's output, which also holds what the applications it starts write to standard error. */
  constructor(url, { log } = {}) {
    this.url = url;
    this.log = log;
  }
  /** The last lines of the driver's log, for an error message. */
  logTail(lines = 8) {
    if (!this.log || !existsSync(this.log)) return '';
    const text = readFileSync(this.log, 'utf8').trim();
    return text ? `; the driver's log ends: ${text.split('\n').slice(-lines).join(' | ')}` : '';
  }
  /**
   * One W3C request. Every request has a time limit (`limitMs`), so a driver
   * or application that stops answering fails the suite at once with the
   * request it hung on, instead of using up the test's whole time.
   */
  async call(method, path, body, limitMs = REQUEST_LIMIT_MS) {
    const what = `${method} ${path}${body === undefined ? '' : ` ${JSON.stringify(body).slice(0, 200)}`}`;
    let json;
    let ok;
    try {
      const res = await fetch(this.url + path, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(limitMs),
      });
      ok = res.ok;
      json = await res.json();
    } catch (e) {
      if (e.name === 'TimeoutError') throw new Error(`${what}: no answer from the driver within ${limitMs / 1000} s`);
      throw new Error(`${what}: ${e.message}`);
    }
    if (!ok) throw new Error(`${what}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async ready() {
    for (let i = 0; i < 100; i++) {
      try {
        await this.call('GET', '/status', undefined, 1000);
        return;
      } catch {
        await sleep(100);
      }
    }
    throw new Error('WebKitWebDriver did not start');
  }
}

/** One start of the application: the session ends it. */
export class Session {
  static async start(driver, app, { url = START_URL, args = ['--automation', '--test-commands'] } = {}) {
    // The driver never answers when the application it started ends (or
    // never opens its automation port): the time limit ends the wait, and
    // the application's own words are in the driver's log.
    let value;
    try {
      value = await driver.call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: app, args } } },
      });
    } catch (e) {
      throw new Error(`the application did not start: ${e.message}${driver.logTail()}`);
    }
    const s = new Session(driver, value.sessionId);
    await s.post('/timeouts', { implicit: 10000, script: SCRIPT_MS, pageLoad: PAGE_LOAD_MS });
    // The window loads its page itself; going there again makes the start
    // independent of where the driver left the view.
    await s.post('/url', { url });
    // Only the hash differs from the page the window opened: load it anew.
    if (url !== START_URL) await s.post('/refresh');
    return s;
  }
  constructor(driver, id) {
    this.driver = driver;
    this.base = `/session/${id}`;
  }
  post(path, body = {}) {
    return this.driver.call('POST', this.base + path, body);
  }
  get(path) {
    return this.driver.call('GET', this.base + path);
  }
  run(script, ...args) {
    return this.post('/execute/sync', { script, args });
  }
  runAsync(script, ...args) {
    // The driver ends the script itself after SCRIPT_MS.
    return this.driver.call('POST', `${this.base}/execute/async`, { script, args }, SCRIPT_MS + 10000);
  }
  async find(css) {
    return (await this.post('/element', { using: 'css selector', value: css }))[ELEMENT];
  }
  /** The first element matching `css` whose trimmed text is `text` (or matches it, for a RegExp); waits up to `ms`. */
  async findByText(css, text, ms = 10000) {
    const until = Date.now() + ms;
    const pattern = text instanceof RegExp ? { source: text.source, flags: text.flags } : null;
    for (;;) {
      const found = await this.run(
        `const [css, text, pattern] = arguments;
         const want = pattern ? new RegExp(pattern.source, pattern.flags) : null;
         return [...document.querySelectorAll(css)].find((e) => {
           const own = e.textContent.trim();
           return want ? want.test(own) : own === text;
         }) ?? null;`,
        css,
        text instanceof RegExp ? '' : text,
        pattern,
      );
      if (found) return found[ELEMENT];
      if (Date.now() > until) throw new Error(`no ${css} with text ${text}`);
      await sleep(100);
    }
  }
  async exists(css) {
    return this.run('return document.querySelector(arguments[0]) !== null;', css);
  }
  async clickElement(id) {
    await this.post(`/element/${id}/click`);
  }
  async click(css) {
    await this.clickElement(await this.find(css));
  }
  async clickText(css, text) {
    await this.clickElement(await this.findByText(css, text));
  }
  async text(css) {
    return this.get(`/element/${await this.find(css)}/text`);
  }
  /** Replaces the text of the field `css` as a person would: select all, type. */
  async type(css, value) {
    const id = typeof css === 'string' ? await this.find(css) : css.id;
    await this.post(`/element/${id}/clear`);
    if (value !== '') await this.post(`/element/${id}/value`, { text: value });
  }
  /** Picks the option whose value is `value` in the select `css`. */
  async choose(css, value) {
    const select = await this.find(css);
    const option = (await this.post(`/element/${select}/element`, {
      using: 'css selector',
      value: `option[value="${value}"]`,
    }))[ELEMENT];
    await this.clickElement(option);
  }
  async keys(css, keys) {
    await this.post(`/element/${await this.find(css)}/value`, { text: keys });
  }
  /** Polls `css`'s text until `want` returns true or `ms` pass; returns the last text. */
  async waitText(css, want, ms = 10000) {
    const until = Date.now() + ms;
    let last = '';
    while (Date.now() < until) {
      try {
        last = await this.text(css);
        if (want(last)) break;
      } catch {
        // not there yet
      }
      await sleep(100);
    }
    return last;
  }
  /** Polls a page script until it returns a truthy value or `ms` pass; returns the last value. */
  async waitFor(script, ms = 10000, ...args) {
    const until = Date.now() + ms;
    let last = null;
    while (Date.now() < until) {
      try {
        last = await this.run(script, ...args);
      } catch (e) {
        // WebKitWebDriver now and then fails to read back a result while the
        // page is busy redrawing; a poll simply asks again.
        if (!String(e.message).includes('Could not parse script result')) throw e;
        last = null;
      }
      if (last) break;
      await sleep(100);
    }
    return last;
  }
  end() {
    return this.driver.call('DELETE', this.base);
  }
}

export function x(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', timeout: 20000 }).trim();
}

/** Waits up to `ms` for a visible window whose title is exactly `title` (of process `pid` when given). */
export async function waitForWindow(title, ms = 10000, { pid } = {}) {
  const until = Date.now() + ms;
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  const owner = pid === undefined ? [] : ['--pid', String(pid)];
  while (Date.now() < until) {
    try {
      return x('search', '--onlyvisible', ...owner, '--name', pattern).split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  throw new Error(`no window "${title}" appeared`);
}

/** A picture of the application window (the top-left 1360 x 860 of the display). */
export function screenshot(file) {
  execFileSync('import', ['-window', 'root', '-crop', '1360x860+0+0', '+repage', file], { timeout: 20000 });
}

/**
 * Drags `files` from a stand-in file manager window (the drag source program)
 * onto the application window with injected pointer events.
 */
export async function dragFilesOntoWindow(dragSource, files, { to = [600, 420] } = {}) {
  const source = spawn(dragSource, ['1500', '120', ...files], { stdio: 'inherit' });
  try {
    await waitForWindow('drag source');
    await sleep(300);
    x('mousemove', '1600', '220');
    await sleep(100);
    x('mousedown', '1');
    // Move in steps, so GTK sees the drag start and the target sees motion.
    for (let i = 1; i <= 20; i++) {
      x('mousemove', String(Math.round(1600 + ((to[0] - 1600) * i) / 20)), String(Math.round(220 + ((to[1] - 220) * i) / 20)));
      await sleep(30);
    }
    await sleep(200);
    x('mouseup', '1');
  } finally {
    await sleep(300);
    source.kill();
  }
}

/**
 * Works the native open dialog titled `title` once it is shown: types `path`
 * into its location field and confirms (an empty path cancels with Escape).
 * `beforeConfirm` runs with the path typed (for a screenshot).
 */
export async function answerDialog(title, path, beforeConfirm = async () => {}) {
  const dialog = await waitForWindow(title);
  await sleep(500);
  // No window manager runs on the test display: give the dialog the keyboard.
  x('windowfocus', dialog);
  await sleep(100);
  if (path === '') {
    x('key', 'Escape');
    return;
  }
  // Out of the recent files (where a typed folder cannot be chosen) to the
  // home folder, then the path into the location field.
  x('key', 'alt+Home');
  await sleep(300);
  x('key', 'ctrl+l');
  x('type', '--delay', '5', path);
  // The location field completes as it is typed; let it settle, then drop
  // the completed tail it offers (a folder's "/" would open that folder).
  await sleep(500);
  x('key', 'Delete');
  await beforeConfirm();
  x('key', 'Return');
}

/** The page's texts of one language, read from its dictionary source. */
export function loadTexts(file) {
  const texts = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const m = /^\s*'([^']+)':\s*("(?:[^"\\]|\\.)*"),?\s*$/.exec(line);
    if (m) texts[m[1]] = JSON.parse(m[2]);
  }
  return (key, vars = {}) => {
    const text = texts[key];
    if (text === undefined) throw new Error(`no text ${key}`);
    return text.replace(/\{(\w+)\}/g, (all, name) => (name in vars ? String(vars[name]) : all));
  };
}
