// Drives the real application window through WebKitWebDriver (W3C WebDriver
// over HTTP) and injected X input, checking what a user would see:
//   1st start: the embedded page loads at 1360 x 860 (no smaller than
//     1040 x 680), a script or connection to another origin is blocked,
//     unknown shell commands and foreign navigation are refused, and a value
//     is written to local storage; the page starts in Thai on the workspace
//     (its screenshot is saved);
//   2nd start (the self-test screen, index.html#selftest): the value is still there, a test command's reply and a native
//     event reach the page, a file dragged from another window arrives with
//     its path, the native open dialog answers null when cancelled and the
//     chosen path otherwise; a screenshot of the window is saved.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

const { values: opt } = parseArgs({
  options: {
    driver: { type: 'string' },
    app: { type: 'string' },
    'drag-source': { type: 'string' },
    'drop-file': { type: 'string' },
    'data-dir': { type: 'string' },
    out: { type: 'string' },
  },
});

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const START_URL = 'vanteq://app/index.html';
// The page's self-test screen, which reaches the test commands.
const SELFTEST_URL = `${START_URL}#selftest`;
let passed = 0;
let failed = 0;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok' : 'FAIL'} - ${name}${detail ? ` (${detail})` : ''}`);
}

async function wd(method, path, body) {
  const res = await fetch(opt.driver + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

async function waitForDriver() {
  for (let i = 0; i < 100; i++) {
    try {
      await wd('GET', '/status');
      return;
    } catch {
      await sleep(100);
    }
  }
  throw new Error('WebKitWebDriver did not start');
}

class Session {
  static async start(url = START_URL) {
    const value = await wd('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: opt.app, args: ['--automation', '--test-commands'] } },
      },
    });
    const s = new Session(value.sessionId);
    await s.post('/timeouts', { implicit: 10000, script: 15000 });
    // The window loads its page itself; going there again makes the start
    // independent of where the driver left the view.
    await s.post('/url', { url });
    // Only the hash differs from the page the window opened: load it anew.
    if (url !== START_URL) await s.post('/refresh');
    return s;
  }
  constructor(id) {
    this.base = `/session/${id}`;
  }
  post(path, body = {}) {
    return wd('POST', this.base + path, body);
  }
  get(path) {
    return wd('GET', this.base + path);
  }
  run(script, ...args) {
    return this.post('/execute/sync', { script, args });
  }
  runAsync(script, ...args) {
    return this.post('/execute/async', { script, args });
  }
  async find(css) {
    return (await this.post('/element', { using: 'css selector', value: css }))[ELEMENT];
  }
  async click(css) {
    await this.post(`/element/${await this.find(css)}/click`);
  }
  async text(css) {
    return this.get(`/element/${await this.find(css)}/text`);
  }
  // Polls `css`'s text until `want` returns true or `ms` pass; returns the last text.
  async waitText(css, want, ms = 10000) {
    const until = Date.now() + ms;
    let last = '';
    while (Date.now() < until) {
      last = await this.text(css);
      if (want(last)) break;
      await sleep(100);
    }
    return last;
  }
  end() {
    return wd('DELETE', this.base);
  }
}

function x(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

// Waits up to `ms` for a visible window whose title is exactly `title`.
async function waitForWindow(title, ms = 10000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    try {
      return x('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  throw new Error(`no window "${title}" appeared`);
}

// Drags `file` from a stand-in file manager window onto the application
// window with injected pointer events.
async function dragFileOntoWindow(file) {
  const source = spawn(opt['drag-source'], ['1500', '120', file], { stdio: 'inherit' });
  try {
    await waitForWindow('drag source');
    await sleep(300);
    x('mousemove', '1600', '220');
    await sleep(100);
    x('mousedown', '1');
    // Move in steps, so GTK sees the drag start and the target sees motion.
    for (let i = 1; i <= 20; i++) {
      x('mousemove', String(Math.round(1600 - (1000 * i) / 20)), String(Math.round(220 + (200 * i) / 20)));
      await sleep(30);
    }
    await sleep(200);
    x('mouseup', '1');
  } finally {
    await sleep(300);
    source.kill();
  }
}

// Opens the shell's dialog from the page, then lets `answer` work the dialog
// window with keys; resolves to the page's result.
async function useDialog(s, request, answer) {
  const result = s.runAsync(`
    const done = arguments[arguments.length - 1];
    window.__VANTEQ__.invoke('shell:dialog.open', arguments[0]).then((r) => done(r), (e) => done('error ' + e));`,
    JSON.stringify(request));
  const dialog = await waitForWindow(request.title);
  await sleep(500);
  // No window manager runs on the test display: give the dialog the keyboard.
  x('windowfocus', dialog);
  await sleep(100);
  await answer();
  return result;
}

async function firstStart(nonce) {
  const s = await Session.start();
  try {
    check('the window shows the embedded page', (await s.get('/title')) === 'QD Vanteq');
    check('the page mounted into #root', (await s.text('#root .brand-name')) === 'QD Vanteq');
    check('the page starts on the workspace', (await s.text('#root [aria-current="page"]')) !== '');
    const root = await s.run(`return [document.documentElement.lang, document.documentElement.dataset.theme];`);
    check('a first start is in Thai with a theme chosen', root[0] === 'th' && ['light', 'dark'].includes(root[1]), JSON.stringify(root));
    // The web view's own picture of the page (the X screen may not show it yet).
    writeFileSync(join(opt.out, 'shell-page.png'), Buffer.from(await s.get('/screenshot'), 'base64'));

    const rect = await s.get('/window/rect');
    check('the window opens at 1360 x 860', rect.width === 1360 && rect.height === 860, `${rect.width} x ${rect.height}`);
    const small = await s.post('/window/rect', { width: 600, height: 400 });
    check('the window cannot be made smaller than 1040 x 680', small.width >= 1040 && small.height >= 680,
      `${small.width} x ${small.height}`);
    await s.post('/window/rect', { width: 1360, height: 860 });

    const blocked = await s.runAsync(`
      const done = arguments[arguments.length - 1];
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
      const script = document.createElement('script');
      script.src = 'http://127.0.0.1:9/foreign.js';
      const loaded = new Promise((resolve) => { script.onload = () => resolve('loaded'); script.onerror = () => resolve('refused'); });
      document.head.appendChild(script);
      const fetched = fetch('http://127.0.0.1:9/data').then(() => 'fetched', () => 'refused');
      const image = new Promise((resolve) => { const img = new Image(); img.onload = () => resolve('loaded'); img.onerror = () => resolve('refused');
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='; });
      Promise.all([loaded, fetched, image]).then(([s, f, i]) => setTimeout(() => done({ script: s, fetch: f, image: i, seen }), 100));`);
    check('a script from another origin is blocked by the policy',
      blocked.script === 'refused' && blocked.seen.includes('script-src-elem'), JSON.stringify(blocked));
    check('a connection to another origin is blocked', blocked.fetch === 'refused' && blocked.seen.includes('connect-src'));
    check('a data: image still loads', blocked.image === 'loaded');

    const refused = await s.runAsync(`
      const done = arguments[arguments.length - 1];
      window.__VANTEQ__.invoke('shell:fs.read_file', '{"path":"/etc/passwd"}').then((r) => done('answered ' + r), (e) => done(String(e && e.message || e)));`);
    check('a shell command outside the permission set is refused', /not allowed/.test(refused), refused);

    await s.run(`location.href = 'https://example.com/';`);
    await sleep(500);
    check('navigation away from our origin is refused', (await s.get('/url')).startsWith('vanteq://app/'));

    await s.run(`localStorage.setItem('vanteq.selftest', arguments[0]);`, nonce);
    check('a value is written to local storage', (await s.run(`return localStorage.getItem('vanteq.selftest');`)) === nonce);
    // The session ends right away: a value written just before the window
    // closes must still be kept.
  } finally {
    await s.end();
  }
}

async function secondStart(nonce) {
  const s = await Session.start(SELFTEST_URL);
  try {
    check('the stored value survives a restart', (await s.waitText('#stored-value', (t) => t === nonce)) === nonce);

    await s.click('#run-test-command');
    const reply = await s.waitText('#test-reply', (t) => t !== '');
    check('the page calls a test command and shows its reply', reply === 'ping (from worker)', reply);

    await s.click('#send-test-event');
    const event = await s.waitText('#last-event', (t) => t !== '');
    check('a native event reaches the page', event === 'vanteq-batch job 7 started', event);

    await dragFileOntoWindow(opt['drop-file']);
    const dropped = await s.waitText('#dropped-paths', (t) => t !== '', 5000);
    check("a dropped file's path reaches the page", dropped === opt['drop-file'], dropped);

    const cancelled = await useDialog(s, { title: 'Choose a folder', directory: true }, () => x('key', 'Escape'));
    check('the open dialog answers null when cancelled', cancelled === 'null', cancelled);
    const picked = await useDialog(
      s,
      { title: 'Add images', multiple: true, filters: [{ name: 'Images', extensions: ['jpg', 'png'] }] },
      async () => {
        x('key', 'ctrl+l');
        x('type', '--delay', '5', opt['drop-file']);
        // The location field completes as it is typed; let it settle first.
        await sleep(500);
        execFileSync('import', ['-window', 'root', '-crop', '1360x860+0+0', '+repage', join(opt.out, 'shell-dialog.png')]);
        x('key', 'Return');
      },
    );
    check('the open dialog answers the chosen files', picked === JSON.stringify([opt['drop-file']]), picked);

    const shot = join(opt.out, 'shell-smoke.png');
    execFileSync('import', ['-window', 'root', '-crop', '1360x860+0+0', '+repage', shot]);
    check('a screenshot is saved', existsSync(shot) && statSync(shot).size > 1000, shot);
  } finally {
    await s.end();
  }
}

try {
  await waitForDriver();
  const nonce = `kept-${Date.now()}`;
  await firstStart(nonce);
  check('local storage lives under the data folder', existsSync(join(opt['data-dir'], 'webview')));
  await secondStart(nonce);
} catch (err) {
  failed++;
  console.log(`FAIL - ${err.stack || err}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
