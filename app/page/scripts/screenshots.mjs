// Screenshots of the page against the mock native side, in headless Chromium:
// every scene in both themes and both languages, saved as
// <out>/<scene>-<theme>-<lang>.png. A scene that logs a page error fails the run.
//
// Usage: node scripts/screenshots.mjs --out DIR [--dist BUILT_PAGE] [--only NAME]
//   Without --dist the page is built first (vite build into a temporary folder).
//
// Scenes live in scripts/scenes/*.mjs; each file exports `scenes`, a list of
//   { name, replies?: {command: reply}, storage?: {key: value},
//     themes?: ['light', 'dark'], langs?: ['th', 'en'],
//     setup?: async (page, helpers) => {} }
// `replies` override the built-in answers of scripts/mockNative.js; `storage`
// is written to local storage before the page loads (values as JSON).
// helpers: { nav(view), importPictures(paths), emit(event, payload), wait(ms) }.
import { createServer } from 'node:http';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(here, '..');
const { values: opt } = parseArgs({
  options: { out: { type: 'string' }, dist: { type: 'string' }, only: { type: 'string' }, chromium: { type: 'string' } },
});
if (!opt.out) {
  console.error('screenshots: --out DIR is required');
  process.exit(2);
}
const chromiumPath = opt.chromium ?? process.env.CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.error(`screenshots: ${chromiumPath} is missing (scripts/deps.sh installs chromium)`);
  process.exit(1);
}

// The page is served from a folder of our own: a build of the same tree that
// runs meanwhile empties its output folder and must not hit a scene.
const dist = mkdtempSync(join(tmpdir(), 'vanteq-page-'));
if (opt.dist) {
  cpSync(resolve(opt.dist), dist, { recursive: true });
} else {
  const { build } = await import('vite');
  await build({ root: pageDir, logLevel: 'warn', build: { outDir: dist, emptyOutDir: true } });
}

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.ttf': 'font/ttf', '.woff2': 'font/woff2' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (path === '/favicon.ico') {
    res.writeHead(204).end();
    return;
  }
  const file = join(dist, path === '/' ? 'index.html' : path);
  if (!file.startsWith(resolve(dist)) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

const scenes = [];
for (const file of readdirSync(join(here, 'scenes')).filter((f) => f.endsWith('.mjs')).sort()) {
  const mod = await import(pathToFileURL(join(here, 'scenes', file)).href);
  scenes.push(...mod.scenes);
}

const { chromium } = await import('playwright-core');
const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', '--font-render-hinting=none'] });
const mockSource = readFileSync(join(here, 'mockNative.js'), 'utf8');
mkdirSync(opt.out, { recursive: true });

let failures = 0;
let shots = 0;
const jobs = [];
for (const scene of scenes) {
  if (opt.only && scene.name !== opt.only) continue;
  for (const theme of scene.themes ?? ['light', 'dark']) {
    for (const lang of scene.langs ?? ['th', 'en']) jobs.push({ scene, theme, lang });
  }
}

async function shoot(job) {
  // A scene that timed out under a loaded machine gets one more try; page
  // errors are never retried.
  if ((await shootOnce(job, false)) === 'retry') await shootOnce(job, true);
}

async function shootOnce({ scene, theme, lang }, lastTry) {
  const label = `${scene.name}-${theme}-${lang}`;
  const began = Date.now();
  const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, colorScheme: theme, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  const storage = { 'vanteq.lang': lang, 'vanteq.theme': theme, ...(scene.storage ?? {}) };
  await page.addInitScript(
    ({ source, scene, storage }) => {
      new Function(source)();
      window.__installMockNative(scene);
      for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, JSON.stringify(v));
    },
    { source: mockSource, scene: { replies: scene.replies ?? {} }, storage },
  );
  try {
    page.setDefaultTimeout(15000);
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector('.app-root', { timeout: 30000 });
    const helpers = {
      nav: (view) => page.click(`[data-view="${view}"]`),
      importPictures: async (paths) => {
        await page.evaluate((p) => window.__mock.setDialog(p), paths);
        await page.click('#add-images');
        await page.waitForSelector('.gallery, .notice', { timeout: 5000 }).catch(() => undefined);
      },
      emit: (event, payload) => page.evaluate(([e, p]) => window.__mock.emit(e, p), [event, payload]),
      wait: (ms) => page.waitForTimeout(ms),
    };
    if (scene.setup) await scene.setup(page, helpers);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(opt.out, `${label}.png`) });
    shots++;
    if (errors.length) {
      failures++;
      console.log(`FAIL - ${label}: ${errors.join(' | ')}`);
    } else {
      console.log(`ok - ${label} (${Date.now() - began} ms)`);
    }
  } catch (err) {
    await context.close();
    if (!lastTry) return 'retry';
    failures++;
    console.log(`FAIL - ${label}: ${err.message}`);
    return 'failed';
  }
  await context.close();
  return 'done';
}

// A few pages at once: each waits mostly on timers and the renderer.
const PARALLEL = Number(process.env.SCREENSHOT_JOBS ?? 4);
let nextJob = 0;
await Promise.all(
  Array.from({ length: PARALLEL }, async () => {
    while (nextJob < jobs.length) await shoot(jobs[nextJob++]);
  }),
);

await browser.close();
server.close();
rmSync(dist, { recursive: true, force: true });
console.log(`${shots} screenshots in ${opt.out}, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
