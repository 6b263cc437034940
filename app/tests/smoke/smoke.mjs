// Drives the real application window through WebKitWebDriver (W3C WebDriver
// over HTTP) and injected X input, checking what a user would see:
//   1st start: the embedded page loads at 1360 x 860 (no smaller than
//     1040 x 680), a script or connection to another origin is blocked,
//     unknown shell commands and foreign navigation are refused; a start of
//     the application beside it ends with 0, touching no stored file, and
//     the first presents its hidden window; a value is written to local
//     storage; the page starts in Thai on the workspace (its screenshot is
//     saved);
//   an instance killed with SIGKILL, which does not stop the next start;
//   2nd start (the self-test screen, index.html#selftest): the value is still there, a test command's reply and a native
//     event reach the page, a file dragged from another window arrives with
//     its path, the native open dialog answers null when cancelled and the
//     chosen path otherwise; a screenshot of the window is saved.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { Checks, Driver, RUN_OPTIONS, Session as AppSession, START_URL, answerDialog, dragFilesOntoWindow, screenshot, sleep, waitForWindow, x } from './window.mjs';

const { values: opt } = parseArgs({ options: RUN_OPTIONS });

// The page's self-test screen, which reaches the test commands.
const SELFTEST_URL = `${START_URL}#selftest`;
const checks = new Checks();
const check = (...a) => checks.check(...a);
const driver = new Driver(opt.driver, { log: join(opt.out, 'webdriver.log') });
const Session = { start: (url) => AppSession.start(driver, opt.app, url ? { url } : {}) };
const dropFile = join(opt.work, 'dropped photo.jpg');

// Opens the shell's dialog from the page, then lets `answer` work the dialog
// window with keys; resolves to the page's result.
async function useDialog(s, request, path, beforeConfirm) {
  const result = s.runAsync(`
    const done = arguments[arguments.length - 1];
    window.__VANTEQ__.invoke('shell:dialog.open', arguments[0]).then((r) => done(r), (e) => done('error ' + e));`,
    JSON.stringify(request));
  await answerDialog(request.title, path, beforeConfirm);
  return result;
}

const TITLE = 'QD Vanteq';

/** Starts the application as a launcher would (no driver); resolves to its exit once it ends or `ms` pass. */
function startDirectly(ms = 30000) {
  const child = spawn(opt.app, [], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve) => {
    const limit = setTimeout(() => child.kill('SIGKILL'), ms);
    child.on('exit', (code, signal) => {
      clearTimeout(limit);
      resolve({ code, signal, stderr: stderr.trim() });
    });
  });
  return { child, ended };
}

/**
 * Every file of the application's folders with its size and time, but the
 * web view's, which the running window's own processes keep writing (as
 * they do the graphics driver's shader cache beside them).
 */
function storedFiles() {
  const out = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, e.name);
      if (e.isDirectory()) {
        if (e.name !== 'webview') walk(path);
      } else {
        const st = statSync(path, { throwIfNoEntry: false });
        out.push(`${path} ${st?.size} ${st?.mtimeMs}`);
      }
    }
  };
  for (const v of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) {
    const dir = join(process.env[v], 'com.qdtoolhaus.vanteq');
    if (existsSync(dir)) walk(dir);
  }
  return out.sort().join('\n');
}

const windowShown = async (ms) => waitForWindow(TITLE, ms).then(() => true, () => false);
const windowOf = (pid, ms) => waitForWindow(TITLE, ms, { pid }).then(() => true, () => false);

// A second start while the window is open (hidden first, as if put away):
// it hands over and ends, and the running window comes back.
async function laterStart(s) {
  x('windowunmap', '--sync', await waitForWindow(TITLE));
  check('the window can be hidden', !(await windowShown(500)));
  const before = storedFiles();
  const later = await startDirectly().ended;
  check('a second start ends with 0', later.code === 0, JSON.stringify(later));
  check('the running instance presents its window', await windowShown(5000));
  const after = storedFiles();
  const changed = after.split('\n').filter((l) => !before.split('\n').includes(l));
  check('the second start touches no stored file', after === before, changed.join('; '));
  check('the running instance still answers', (await s.get('/title')) === TITLE);
}

// An instance that is killed leaves its lock and socket behind, which must
// not stop the next start (the second start below).
async function killedStart() {
  const { child, ended } = startDirectly(60000);
  // It waits for the instance before it, which may still be ending.
  check('a start without the driver opens its window', await windowOf(child.pid, 40000));
  child.kill('SIGKILL');
  check('that instance is killed', (await ended).signal === 'SIGKILL');
}

async function firstStart(nonce) {
  const s = await Session.start();
  try {
    check('the window shows the embedded page', (await s.get('/title')) === TITLE);
    check('the page mounted into #root', (await s.text('#root .brand-name')) === 'QD Vanteq');
    check('the page starts on the workspace', (await s.text('#root [aria-current="page"]')) !== '');
    const root = await s.run(`return [document.documentElement.lang, document.documentElement.dataset.theme];`);
    check('a first start is in Thai with a theme chosen', root[0] === 'th' && ['light', 'dark'].includes(root[1]), JSON.stringify(root));
    // The X screen's picture, once the window shows: WebKit takes no picture
    // of its own of a page it paints without compositing (no GPU here).
    await waitForWindow(TITLE);
    screenshot(join(opt.out, 'shell-page.png'));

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

    // The argument text reaches the readers as the page wrote it: an integer beyond 64 bits stays an integer.
    const wide = await s.runAsync(`
      const done = arguments[arguments.length - 1];
      window.__VANTEQ__.invoke('cancel_batch', '{"jobId":18446744073709551616}').then((r) => done('answered ' + r), (e) => done(String(e && e.message || e)));`);
    check('an integer beyond 64 bits is named as written',
      wide === 'invalid args `jobId` for command `cancel_batch`: invalid value: integer `18446744073709551616`, expected u64', wide);

    await s.run(`location.href = 'https://example.com/';`);
    await sleep(500);
    check('navigation away from our origin is refused', (await s.get('/url')).startsWith('vanteq://app/'));

    await laterStart(s);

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
    check('a start after a killed instance opens the window', (await s.get('/title')) === TITLE);
    check('the stored value survives a restart', (await s.waitText('#stored-value', (t) => t === nonce)) === nonce);

    await s.click('#run-test-command');
    const reply = await s.waitText('#test-reply', (t) => t !== '');
    check('the page calls a test command and shows its reply', reply === 'ping (from worker)', reply);

    await s.click('#send-test-event');
    const event = await s.waitText('#last-event', (t) => t !== '');
    check('a native event reaches the page', event === 'vanteq-batch job 7 started', event);

    await dragFilesOntoWindow(opt['drag-source'], [dropFile], { to: [600, 420] });
    const dropped = await s.waitText('#dropped-paths', (t) => t !== '', 5000);
    check("a dropped file's path reaches the page", dropped === dropFile, dropped);

    const cancelled = await useDialog(s, { title: 'Choose a folder', directory: true }, '');
    check('the open dialog answers null when cancelled', cancelled === 'null', cancelled);
    const picked = await useDialog(
      s,
      { title: 'Add images', multiple: true, filters: [{ name: 'Images', extensions: ['jpg', 'png'] }] },
      dropFile,
      async () => screenshot(join(opt.out, 'shell-dialog.png')),
    );
    check('the open dialog answers the chosen files', picked === JSON.stringify([dropFile]), picked);

    const shot = join(opt.out, 'shell-smoke.png');
    screenshot(shot);
    check('a screenshot is saved', existsSync(shot) && statSync(shot).size > 1000, shot);
  } finally {
    await s.end();
  }
}

try {
  writeFileSync(dropFile, 'hello\n');
  await driver.ready();
  const nonce = `kept-${Date.now()}`;
  await firstStart(nonce);
  check('local storage lives under the data folder', existsSync(join(opt['data-dir'], 'webview')));
  await killedStart();
  await secondStart(nonce);
} catch (err) {
  checks.fail(err);
}
process.exit(checks.summary());
