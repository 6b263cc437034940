// The user's main roads in the real release window, driven as a person would
// (clicks, typing, the native open dialog, drag-and-drop from another window),
// each step checked on the screen and on disk, with a screenshot of every
// step in the output folder:
//   1. the workspace in Thai; English and other settings chosen; kept over a restart;
//   2. photographs imported by drag-and-drop and by the open dialog; the damaged one reported;
//   3. fit 1200 x 1200, JPEG 85, a tiled Thai watermark, renaming and a 300 KB target,
//      exported into a new folder and followed in the sheet; the files checked on disk;
//      the jobs view lists the job and opens its report;
//   4. the portrait's background removed in the AI studio, one erase stroke in the mask
//      editor, exported as PNG with refine on: transparent where the stroke went;
//   5. a 100-picture export cancelled midway: complete files only, "cancelled", in the history.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, chmodSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';
import { buildPhotoSets, pictureSize } from './photos.mjs';
import { Checks, Driver, RUN_OPTIONS, Session, answerDialog, dragFilesOntoWindow, loadTexts, screenshot, sleep, x } from './window.mjs';

const { values: opt } = parseArgs({
  options: {
    ...RUN_OPTIONS,
    'photos-script': { type: 'string' },
    'page-src': { type: 'string' },
    only: { type: 'string' },
  },
});

const checks = new Checks();
const check = (...a) => checks.check(...a);
const driver = new Driver(opt.driver, { log: join(opt.out, 'webdriver.log') });
const th = loadTexts(join(opt['page-src'], 'i18n/th.ts'));
const en = loadTexts(join(opt['page-src'], 'i18n/en.ts'));
const shotsDir = join(opt.out, 'screenshots');
rmSync(shotsDir, { recursive: true, force: true });
mkdirSync(shotsDir, { recursive: true });
let shotNo = 0;
// The display shows a change a moment after the page made it; a window that
// has not been drawn on the display yet (right after a start) is retried.
const blank = (file) =>
  Number(execFileSync('/usr/bin/convert', ['-quiet', file, '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' })) < 0.005;
const shot = async (name) => {
  const file = join(shotsDir, `${String(++shotNo).padStart(2, '0')}-${name}.png`);
  for (let i = 0; i < 20; i++) {
    await sleep(i === 0 ? 400 : 250);
    screenshot(file);
    if (!blank(file)) return;
    x('mousemove', '1350', '850');
  }
};
/** The watermark text of the export step. */
const WATERMARK = 'ตัวอย่าง ร้านค้า';
const start = () => Session.start(driver, opt.app, { args: ['--automation'] });

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const hashes = (dir) => Object.fromEntries(readdirSync(dir).sort().map((n) => [n, sha256(join(dir, n))]));
const listDir = (dir) => (existsSync(dir) ? readdirSync(dir).sort() : []);
function pixels(file, w, h) {
  return execFileSync('/usr/bin/convert', [file, '-resize', `${w}x${h}!`, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 26 });
}
/** Mean absolute difference of two same-sized RGB pictures in each cell of a 3 x 3 grid. */
function cellDiffs(a, b, w, h) {
  const sums = new Array(9).fill(0);
  const counts = new Array(9).fill(0);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const cell = Math.min(2, Math.floor((3 * y) / h)) * 3 + Math.min(2, Math.floor((3 * x) / w));
      const i = (y * w + x) * 3;
      sums[cell] += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
      counts[cell] += 3;
    }
  }
  return sums.map((v, i) => v / counts[i]);
}

// What the folder opener saw: the desktop's default handler for folders is a
// script that writes down the address it was asked to open.
const openedLog = join(opt.work, 'opened.txt');
function installFolderOpener() {
  const dataHome = process.env.XDG_DATA_HOME;
  const configHome = process.env.XDG_CONFIG_HOME;
  const script = join(opt.work, 'open-folder.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >>'${openedLog}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(dataHome, 'applications'), { recursive: true });
  writeFileSync(join(dataHome, 'applications', 'e2e-folders.desktop'),
    `[Desktop Entry]\nType=Application\nName=Folders\nExec=${script} %u\nMimeType=inode/directory;\nNoDisplay=true\n`);
  const list = '[Default Applications]\ninode/directory=e2e-folders.desktop\n';
  writeFileSync(join(dataHome, 'applications', 'mimeapps.list'), list);
  mkdirSync(configHome, { recursive: true });
  writeFileSync(join(configHome, 'mimeapps.list'), list);
}
const opened = () => (existsSync(openedLog) ? readFileSync(openedLog, 'utf8').trim().split('\n') : []);

// ---- the page, as a person sees it ----

async function nav(s, view) {
  await s.click(`[data-view="${view}"]`);
  await s.waitFor(`return document.querySelector('[data-view="${view}"]')?.getAttribute('aria-current') === 'page';`);
}

/** Opens the inspector section `name` (data-section) when it is closed. */
async function openSection(s, name) {
  const open = await s.run(`return document.querySelector('[data-section="${name}"]')?.classList.contains('is-open') ?? false;`);
  if (!open) await s.click(`[data-section="${name}"] .insp-head-btn`);
  await s.waitFor(`return document.querySelector('[data-section="${name}"] .insp-body') !== null;`);
}

/** Turns the switch of section `name` on (or off). */
async function switchSection(s, name, on = true) {
  const checked = await s.run(`return document.querySelector('[data-section="${name}"] .insp-switch').checked;`);
  if (checked !== on) await s.click(`[data-section="${name}"] .insp-switch`);
  const now = await s.waitFor(`return document.querySelector('[data-section="${name}"] .insp-switch').checked === arguments[0];`, 5000, on);
  check(`the ${name} switch is ${on ? 'on' : 'off'}`, now === true);
}

async function inspectorTab(s, which) {
  await s.click(`.insp-tabs [role="tab"]:nth-child(${which === 'edit' ? 1 : 2})`);
  await s.waitFor(`return document.querySelector('.insp-tabs [role="tab"]:nth-child(${which === 'edit' ? 1 : 2})').getAttribute('aria-selected') === 'true';`);
}

/** Clicks a page button that opens the native dialog titled `title`, and answers it with `path`. */
async function throughDialog(s, clickCss, text, title, path, name) {
  if (text) await s.clickText(clickCss, text);
  else await s.click(clickCss);
  await answerDialog(title, path, async () => shot(name));
}

async function galleryCount(s, n, ms = 20000) {
  return s.waitText('.gal-count', (t) => t.startsWith(`${n} `), ms);
}

/** Sets a range input to `value` with the arrow keys, as the keyboard would. */
async function slideTo(s, css, value) {
  const now = Number(await s.run(`return document.querySelector(arguments[0]).value;`, css));
  const key = value < now ? '\uE012' : '\uE014';
  await s.keys(css, key.repeat(Math.abs(value - now)));
  return Number(await s.run(`return document.querySelector(arguments[0]).value;`, css));
}

/** Waits until the export sheet shows a finished job; returns its badge text. */
async function sheetEnd(s, t, ms) {
  const ends = [t('job.done'), t('job.doneErrors'), t('job.cancelled')];
  return s.waitText('.job-sheet .job-badge', (b) => ends.includes(b), ms);
}

async function history(s) {
  return s.runAsync(`const done = arguments[arguments.length - 1];
    window.__VANTEQ__.invoke('list_history', '{}').then((r) => done(JSON.parse(r)), (e) => done({ error: String(e) }));`);
}

// ---- the steps ----

async function step1() {
  let s = await start();
  try {
    check('1: the workspace opens in Thai', (await s.text('[data-view="workspace"]')) === th('nav.workspace'));
    check('1: the add button reads in Thai', (await s.text('#add-images')) === th('ws.addImages'));
    check('1: the page says it is Thai', (await s.run('return document.documentElement.lang;')) === 'th');
    await shot('thai-workspace');
    await nav(s, 'settings');
    await s.choose('#set-lang', 'en');
    await s.waitText('[data-view="workspace"]', (t) => t === en('nav.workspace'));
    await s.choose('#set-theme', 'dark');
    await s.choose('#set-workers', '2');
    check('1: the page turns English at once', (await s.text('[data-view="settings"]')) === en('nav.settings'));
    await shot('english-settings');
  } finally {
    await s.end();
  }
  s = await start();
  try {
    const nav1 = await s.waitText('[data-view="workspace"]', (t) => t === en('nav.workspace'));
    check('1: after a restart the page is still English', nav1 === en('nav.workspace'), nav1);
    check('1: after a restart the theme is still dark', (await s.run('return document.documentElement.dataset.theme;')) === 'dark');
    await nav(s, 'settings');
    check('1: the settings view keeps English', (await s.run(`return document.querySelector('#set-lang').value;`)) === 'en');
    check('1: the settings view keeps the dark theme', (await s.run(`return document.querySelector('#set-theme').value;`)) === 'dark');
    check('1: the settings view keeps 2 workers', (await s.run(`return document.querySelector('#set-workers').value;`)) === '2');
    await shot('restart-kept');
    // Back to the light theme, so the screenshots of the next steps read easily.
    await s.choose('#set-theme', 'light');
    await nav(s, 'workspace');
  } finally {
    await s.end();
  }
}

async function importSet(s, photos) {
  // Three files dragged from another window: two photographs and the damaged file.
  const dragged = ['chelsea.png', 'rocket.jpg', photos.damaged].map((n) => join(photos.set, n));
  await dragFilesOntoWindow(opt['drag-source'], dragged, { to: [500, 400] });
  let first = await galleryCount(s, 2, 8000);
  if (!first.startsWith('2 ')) {
    // A drag the display lost on the way (no window manager helps it along): once more.
    console.log('# the drop did not arrive; dragging again');
    await dragFilesOntoWindow(opt['drag-source'], dragged, { to: [500, 400] });
    first = await galleryCount(s, 2);
  }
  check('2: the two dropped photographs are in the gallery', first.startsWith('2 '), first);
  const notice = await s.waitText('.notice', (t) => t.includes(en('ws.skipped', { n: 1 })), 5000);
  check('2: the dropped damaged file is reported', notice.includes(en('ws.imported', { n: 2 })) && notice.includes(en('ws.skipped', { n: 1 })), notice);
  await s.click('.notice details summary');
  const detail = await s.text('.notice details li');
  check('2: the report names the damaged file and why', detail.startsWith(photos.damaged) && detail.length > photos.damaged.length + 3, detail);
  await shot('dropped');

  // The whole folder through the open dialog: the rest arrive, none twice.
  await throughDialog(s, '#add-folder', null, en('ws.addFolder'), photos.set, 'add-folder-dialog');
  const all = await galleryCount(s, photos.good.length);
  check(`2: the gallery shows all ${photos.good.length} photographs once`, all.startsWith(`${photos.good.length} `), all);
  const notice2 = await s.waitText('.notice', (t) => t.includes(en('ws.imported', { n: photos.good.length - 2 })), 5000);
  check('2: the folder import reports the damaged file again', notice2.includes(en('ws.skipped', { n: 1 })), notice2);
  // The portrait is measured upright.
  const portraitDims = await s.waitFor(`
    const cell = document.querySelector('[data-path$="/${photos.portrait}"]');
    return cell ? cell.textContent : null;`, 5000);
  const [pw, ph] = photos.portraitSize;
  check('2: the portrait is shown upright (EXIF orientation)', String(portraitDims).includes(`${pw} × ${ph}`) || String(portraitDims).includes(`${pw}×${ph}`), portraitDims);
  await sleep(800); // thumbnails
  await shot('gallery');
}

async function step2and3(photos) {
  const s = await start();
  try {
    await importSet(s, photos);
    await step3(s, photos);
  } finally {
    await s.end();
  }
}

async function readNamePreview(s, count) {
  const rows = await s.waitFor(`
    const rows = [...document.querySelectorAll('.rn-rows li')];
    if (rows.length < arguments[0]) return null;
    return rows.map((r) => [r.querySelector('.rn-old').textContent, r.querySelector('.rn-new').textContent]);`, 10000, count);
  return rows ?? [];
}

async function step3(s, photos) {
  const originals = hashes(photos.set);
  // The tools work on the selection (the first picture after an import): all of them.
  await s.clickText('.toolbar-end button', en('ws.selectAll'));
  const selected = await galleryCount(s, photos.good.length);
  check('3: every picture is selected', selected === en('gal.count', { n: photos.good.length, s: photos.good.length }), selected);
  // Resize: fit into 1200 x 1200.
  await openSection(s, 'resize');
  await s.clickText('.insp-chips .insp-chip', '1200×1200');
  await s.clickText('[data-section="resize"] .insp-card b', en('rs.fit'));
  // Watermark: Thai text, tiled.
  await switchSection(s, 'wm');
  await openSection(s, 'wm');
  await s.clickText('[data-section="wm"] .insp-choice button', en('wm.modeTiled'));
  const mark = WATERMARK;
  await s.type('[data-section="wm"] textarea', mark);
  check('3: the watermark text is typed in Thai', (await s.run(`return document.querySelector('[data-section="wm"] textarea').value;`)) === mark);
  // Rename: a prefix and a running number.
  await switchSection(s, 'rename');
  await openSection(s, 'rename');
  await s.type('[data-section="rename"] .insp-row2 input[type="text"]', 'shop');
  await s.waitFor(`return document.querySelector('[data-section="rename"] .insp-row2 input[type="text"]').value === 'shop';`);
  await shot('edit-settings');
  // Export tab: JPEG quality 85, a new folder.
  await inspectorTab(s, 'export');
  await s.choose('.insp-export select', 'jpeg');
  const q = await slideTo(s, '.insp-export input[type="range"]', 85);
  check('3: JPEG quality is 85', q === 85, String(q));
  const outA = join(opt.work, 'export-shop');
  mkdirSync(outA);
  await throughDialog(s, '.insp-folder button', null, en('rs.folder'), outA, 'folder-dialog');
  const folderShown = await s.waitFor(`return document.querySelector('.insp-folder .insp-path')?.title ?? null;`);
  check('3: the new folder is chosen', folderShown === outA, folderShown);
  // Compress: 300 KB (the switch turns it on at its default target).
  await inspectorTab(s, 'edit');
  await switchSection(s, 'compress');
  await openSection(s, 'compress');
  const target = await s.run(`const i = document.querySelector('[data-section="compress"] input[type="number"]');
    const u = document.querySelector('[data-section="compress"] select'); return i.value + ' ' + u.value;`);
  check('3: the size target is 300 KB', target === '300 KB', target);
  // The names the rename panel shows, now the folder is known.
  await openSection(s, 'rename');
  const preview = await readNamePreview(s, photos.good.length);
  check(`3: the name preview lists ${photos.good.length} names`, preview.length === photos.good.length, String(preview.length));
  await shot('name-preview');

  await inspectorTab(s, 'export');
  await s.clickText('.insp-footer button.insp-main', en('rs.exportAll', { n: photos.good.length }));
  await s.waitFor(`return document.querySelector('.job-sheet') !== null;`, 10000);
  await shot('sheet-running');
  const badge = await sheetEnd(s, en, 120000);
  check('3: the sheet follows the export to its end', badge === en('job.done'), badge);
  const title = await s.text('.job-sheet h2');
  check('3: the sheet counts every picture', title === en('sheet.title', { n: photos.good.length, total: photos.good.length }), title);
  await shot('sheet-done');

  // On disk.
  const written = listDir(outA);
  check(`3: one file per good picture (${photos.good.length})`, written.length === photos.good.length, written.join(' '));
  const previewed = preview.map(([, n]) => n).sort();
  check('3: the files carry the previewed names', JSON.stringify(written) === JSON.stringify(previewed),
    `${written.join(' ')} vs ${previewed.join(' ')}`);
  const sizes = Object.fromEntries(written.map((n) => [n, pictureSize(join(outA, n))]));
  check('3: every file fits within 1200 px', written.every((n) => Math.max(...sizes[n]) <= 1200),
    written.map((n) => `${n} ${sizes[n].join('x')}`).join(', '));
  const big = written.filter((n) => statSync(join(outA, n)).size > 300 * 1000);
  const missedText = await s.run(`return document.querySelector('.job-sheet')?.textContent ?? '';`);
  check('3: files meet the 300 KB target (or the sheet says which did not)', big.length === 0 || missedText.includes(en('sheet.targetMissed', { n: big.length })), big.join(' '));
  check('3: every file is a JPEG', written.every((n) => readFileSync(join(outA, n)).subarray(0, 3).equals(Buffer.from([0xff, 0xd8, 0xff]))));
  const portraitOut = preview.find(([old]) => old === photos.portrait)?.[1];
  const ps = portraitOut && sizes[portraitOut];
  check('3: the portrait comes out upright', !!ps && ps[1] > ps[0], ps ? ps.join('x') : 'missing');
  check('3: the originals are byte-identical', JSON.stringify(hashes(photos.set)) === JSON.stringify(originals));

  // The same export without the watermark, into the same folder: new names,
  // the first files untouched, and the watermark shows in the difference.
  const firstFiles = hashes(outA);
  await s.click('.job-sheet .job-actions button.primary');
  await inspectorTab(s, 'edit');
  await switchSection(s, 'wm', false);
  await inspectorTab(s, 'export');
  await s.clickText('.insp-footer button.insp-main', en('rs.exportAll', { n: photos.good.length }));
  const badge2 = await sheetEnd(s, en, 120000);
  check('3: the export without watermark finishes', badge2 === en('job.done'), badge2);
  const after = listDir(outA);
  check('3: the second export adds new files beside the first', after.length === 2 * photos.good.length, String(after.length));
  const kept = Object.entries(firstFiles).every(([n, h]) => existsSync(join(outA, n)) && sha256(join(outA, n)) === h);
  check('3: nothing was overwritten', kept);
  const added = after.filter((n) => !(n in firstFiles));
  const pairs = written.map((n) => {
    const stem = n.replace(/\.jpg$/, '');
    return [n, added.find((m) => m.startsWith(`${stem}_`) || m.startsWith(`${stem} (`) || m.startsWith(`${stem}-`))];
  });
  const diffs = pairs.filter(([, b]) => b).map(([a, b]) => {
    const [w, h] = sizes[a];
    return [a, cellDiffs(pixels(join(outA, a), w, h), pixels(join(outA, b), w, h), w, h)];
  });
  check('3: every watermarked file has its unwatermarked twin', diffs.length === written.length, JSON.stringify(pairs));
  // Tiled: the mark changes pixels all over the picture, not in one corner.
  const marked = (cells) => cells.filter((d) => d > 0.25).length;
  check('3: the tiled watermark is visible all over every file', diffs.every(([, cells]) => marked(cells) >= 7),
    diffs.map(([n, cells]) => `${n} ${cells.map((d) => d.toFixed(1)).join('/')}`).join(', '));
  await shot('second-export');
  await s.click('.job-sheet .job-actions button.primary');

  // The jobs view lists both jobs and opens the report of the first.
  await nav(s, 'jobs');
  const entries = await s.waitFor(`const e = document.querySelectorAll('.jobs-entry'); return e.length >= 2 ? e.length : null;`, 10000);
  check('3: the jobs view lists the jobs', entries >= 2, String(entries));
  const jobs = await history(s);
  const firstJob = Array.isArray(jobs) ? jobs.find((j) => j.succeeded === photos.good.length && j.outDir === outA) : null;
  check('3: the history holds the export with its report', !!firstJob && typeof firstJob.reportPath === 'string', JSON.stringify(jobs).slice(0, 400));
  await shot('jobs-view');
  const rows = await s.run(`return [...document.querySelectorAll('.jobs-entry .jobs-entry-id')].map((e) => e.textContent);`);
  const index = rows.findIndex((r) => r.includes(String(firstJob?.id)));
  await s.click(`.jobs-entry:nth-child(${index + 1}) .jobs-entry-row`);
  await s.clickText('.jobs-entry-detail .job-actions button', en('job.openReport'));
  const seen = await waitUntil(() => opened().length > 0, 8000);
  const reportDir = firstJob?.reportPath ? dirname(firstJob.reportPath) : '';
  check('3: "Open report" asks the desktop to show the report', seen && opened().some((u) => decodeURIComponent(u).includes(reportDir)), opened().join(' '));
  const report = firstJob?.reportPath && existsSync(firstJob.reportPath) ? readFileSync(firstJob.reportPath, 'utf8') : '';
  check('3: the report is the job\'s, all succeeded', report.includes(`Job: ${firstJob?.id}\n`) && report.includes(`Output folder: ${outA}\n`)
    && report.includes(`Total: ${photos.good.length}  Succeeded: ${photos.good.length}  Failed: 0`), report.slice(0, 300));
  await shot('jobs-report');
  await nav(s, 'workspace');
}

async function waitUntil(test, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (test()) return true;
    await sleep(100);
  }
  return test();
}

/** Alpha of a PNG as one byte per pixel, rows top to bottom. */
function alphaOf(file) {
  return execFileSync('/usr/bin/convert', ['-quiet', file, '-alpha', 'extract', '-depth', '8', 'gray:-'], { maxBuffer: 1 << 26 });
}

/** After the export step, a restart: the tools' settings are kept, every tool but Rename and the size target is off. */
async function toolsAfterRestart(s) {
  await s.waitFor(`return document.querySelector('[data-section="wm"] .insp-switch') !== null;`);
  const state = await s.run(`
    const on = (n) => document.querySelector('[data-section="' + n + '"] .insp-switch').checked;
    return { wm: on('wm'), rename: on('rename'), compress: on('compress') };`);
  check('4: after a restart Rename and the size target stay on, the watermark is off', state.rename && state.compress && !state.wm,
    JSON.stringify(state));
  await openSection(s, 'wm');
  const mark = await s.run(`return document.querySelector('[data-section="wm"] textarea')?.value ?? null;`);
  check('4: after a restart the watermark text is kept', mark === WATERMARK, String(mark));
  await openSection(s, 'rename');
  const prefix = await s.run(`return document.querySelector('[data-section="rename"] .insp-row2 input[type="text"]').value;`);
  check('4: after a restart the rename prefix is kept', prefix === 'shop', prefix);
  await s.click('[data-section="wm"] .insp-head-btn');
}

async function step4(photos, afterExport) {
  const s = await start();
  try {
    await nav(s, 'ai');
    const card = await s.waitFor(`
      const c = [...document.querySelectorAll('.ais-card')].find((e) => e.textContent.includes(arguments[0]));
      return c && c.querySelector('.ais-badge') ? c.textContent : null;`, 10000, en('ai.bgTitle'));
    check('4: the AI studio offers person background removal', !!card, String(card));
    await shot('ai-studio');
    await nav(s, 'workspace');
    // The portrait alone, through the open dialog for pictures.
    await throughDialog(s, '#add-images', null, en('ws.addImages'), join(photos.set, photos.portrait), 'portrait-dialog');
    await galleryCount(s, 1);
    await inspectorTab(s, 'edit');
    if (afterExport) await toolsAfterRestart(s);
    await openSection(s, 'refine');
    await s.clickText('[data-section="refine"] button', en('rm.runOne'));
    const has = await s.waitText('[data-section="refine"] .rf-item-status', (t) => t === en('ref.statusHas'), 180000);
    check('4: the background removal leaves a saved mask', has === en('ref.statusHas'), has);
    await shot('background-removed');

    // Refine on, PNG into a new folder: the cut-out as the model made it.
    await switchSection(s, 'refine');
    await inspectorTab(s, 'export');
    await s.choose('.insp-export select', 'png');
    const outB = join(opt.work, 'export-cutout');
    mkdirSync(outB);
    await throughDialog(s, '.insp-folder button', null, en('rs.folder'), outB, 'cutout-folder-dialog');
    await s.waitFor(`return document.querySelector('.insp-folder .insp-path')?.title === arguments[0];`, 5000, outB);
    const exportOne = async (what) => {
      const before = listDir(outB);
      await s.clickText('.insp-footer button.insp-main', en('rs.exportAll', { n: 1 }));
      const badge = await sheetEnd(s, en, 60000);
      check(`4: the ${what} export finishes`, badge === en('job.done'), badge);
      await shot(`${what}-exported`);
      await s.click('.job-sheet .job-actions button.primary');
      const added = listDir(outB).filter((n) => !before.includes(n));
      check(`4: the ${what} export writes one PNG`, added.length === 1 && added[0].endsWith('.png'), added.join(' '));
      return added.length === 1 ? join(outB, added[0]) : null;
    };
    const cutout = await exportOne('cut-out');

    // One erase stroke across the middle of the picture in the mask editor.
    await inspectorTab(s, 'edit');
    await openSection(s, 'refine');
    await s.clickText('[data-section="refine"] .rf-brushes button', en('rm.erase'));
    await s.waitFor(`return document.querySelector('.me canvas.me-canvas') !== null && document.querySelector('.me .me-veil') === null
      && document.querySelector('.me .me-center') === null;`, 30000);
    await sleep(500);
    const box = await s.run(`const r = document.querySelector('.me canvas.me-canvas').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];`);
    const [left, top, width, height] = box.map(Number);
    const strokeY = 0.5;
    const y = Math.round(top + height * strokeY);
    x('mousemove', String(Math.round(left + width * 0.08)), String(y));
    await sleep(100);
    x('mousedown', '1');
    for (let i = 1; i <= 24; i++) {
      x('mousemove', String(Math.round(left + width * (0.08 + (0.84 * i) / 24))), String(y));
      await sleep(25);
    }
    x('mouseup', '1');
    const dirty = await s.waitFor(`return document.querySelector('.me .me-unsaved') !== null;`, 5000);
    check('4: the stroke changes the mask', dirty === true);
    await shot('mask-stroke');
    await s.clickText('.me-head button', en('ed.save'));
    const saved = await s.waitFor(`return document.querySelector('.me .me-unsaved') === null && document.querySelector('.me .me-veil') === null;`, 20000);
    check('4: the mask is saved', saved === true);
    await s.clickText('.me-head button', en('ed.cancel'));
    await s.waitFor(`return document.querySelector('.me') === null;`, 5000);

    await inspectorTab(s, 'export');
    const stroked = await exportOne('stroked');
    if (cutout && stroked) {
      const [w, h] = pictureSize(stroked);
      const sameSize = JSON.stringify(pictureSize(cutout)) === JSON.stringify([w, h]);
      check('4: both cut-outs have the picture\'s upright size', sameSize && w === photos.portraitSize[0] && h === photos.portraitSize[1], `${w}x${h}`);
      const a0 = alphaOf(cutout);
      const a1 = alphaOf(stroked);
      const row = Math.round(h * strokeY);
      const span = [Math.round(w * 0.2), Math.round(w * 0.8)];
      const count = (alpha, test) => {
        let n = 0;
        for (let px = span[0]; px < span[1]; px++) if (test(alpha[row * w + px])) n++;
        return n;
      };
      const width = span[1] - span[0];
      check('4: before the stroke the person is opaque on that row', count(a0, (v) => v > 240) > width / 4, `${count(a0, (v) => v > 240)} of ${width}`);
      check('4: after the stroke the row is transparent', count(a1, (v) => v < 16) === width, `${count(a1, (v) => v < 16)} of ${width} clear on row ${row}`);
      let same = 0;
      let far = 0;
      for (let yy = 0; yy < h; yy++) {
        if (Math.abs(yy - row) < h * 0.08) continue;
        for (let px = 0; px < w; px++) {
          far++;
          if (Math.abs(a0[yy * w + px] - a1[yy * w + px]) <= 2) same++;
        }
      }
      check('4: away from the stroke the mask is unchanged', same === far, `${far - same} pixels differ`);
    }
  } finally {
    await s.end();
  }
}

async function step5(photos) {
  const s = await start();
  try {
    await nav(s, 'settings');
    await s.choose('#set-workers', '1');
    await nav(s, 'workspace');
    await throughDialog(s, '#add-folder', null, en('ws.addFolder'), photos.many, 'many-dialog');
    const count = await galleryCount(s, 100, 30000);
    check('5: 100 pictures are imported', count.startsWith('100 '), count);
    await inspectorTab(s, 'export');
    await s.choose('.insp-export select', 'jpeg');
    const outC = join(opt.work, 'export-cancel');
    mkdirSync(outC);
    await throughDialog(s, '.insp-folder button', null, en('rs.folder'), outC, 'cancel-folder-dialog');
    await s.waitFor(`return document.querySelector('.insp-folder .insp-path')?.title === arguments[0];`, 5000, outC);
    await s.clickText('.insp-footer button.insp-main', en('rs.exportAll', { n: 100 }));
    const midway = await s.waitFor(`
      const h = document.querySelector('.job-sheet h2')?.textContent ?? '';
      const n = Number(h.split(' ')[0]);
      return n >= 15 ? n : null;`, 60000);
    check('5: the export is under way', midway >= 15, String(midway));
    await s.clickText('.job-sheet .job-actions button', en('job.cancel'));
    await shot('cancelling');
    const badge = await sheetEnd(s, en, 60000);
    check('5: the sheet says cancelled', badge === en('job.cancelled'), badge);
    const note = await s.run(`return document.querySelector('.job-sheet .job-hint.is-warning')?.textContent ?? '';`);
    check('5: the sheet explains what cancelling kept', note === en('job.cancelNote'), note);
    await shot('cancelled');
    const files = listDir(outC);
    check('5: the export stopped midway', files.length > 0 && files.length < 100, String(files.length));
    const complete = files.every((n) => {
      const b = readFileSync(join(outC, n));
      return n.endsWith('.jpg') && b[0] === 0xff && b[1] === 0xd8 && b[b.length - 2] === 0xff && b[b.length - 1] === 0xd9;
    });
    check('5: only complete files are in the folder', complete, files.filter((n) => !n.endsWith('.jpg')).join(' '));
    await s.click('.job-sheet .job-actions button.primary');
    await nav(s, 'jobs');
    const jobs = await history(s);
    const job = Array.isArray(jobs) ? jobs.find((j) => j.outDir === outC) : null;
    check('5: the history has the cancelled job', !!job && job.cancelled === true && job.succeeded === files.length,
      JSON.stringify(job));
    const badges = await s.run(`return [...document.querySelectorAll('.jobs-entry .job-badge')].map((e) => e.textContent);`);
    check('5: the jobs view lists it as cancelled', badges.includes(en('job.cancelled')), badges.join(', '));
    await shot('jobs-cancelled');
  } finally {
    await s.end();
  }
}

try {
  await driver.ready();
  installFolderOpener();
  const cache = execFileSync('bash', [opt['photos-script']], { encoding: 'utf8' }).trim();
  const photos = buildPhotoSets(cache, join(opt.work, 'photos'));
  const before = [hashes(photos.set), hashes(photos.many)];
  const only = opt.only ? opt.only.split(',') : null;
  const want = (n) => !only || only.includes(n);
  if (want('1')) await step1();
  if (want('3')) await step2and3(photos);
  if (want('4')) await step4(photos, want('3'));
  if (want('5')) await step5(photos);
  check('all: the originals are byte-identical after every step',
    JSON.stringify([hashes(photos.set), hashes(photos.many)]) === JSON.stringify(before));
} catch (err) {
  checks.fail(err);
  try {
    await shot('failure');
  } catch {
    // no display left
  }
}
process.exit(checks.summary());
