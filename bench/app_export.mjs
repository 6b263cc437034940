// The 100-photo export started from the page in the real release window
// (bench/app.sh runs it under app/tests/smoke/run.sh): fit 1200 x 1200, JPEG
// quality 85, the given worker count. Each repetition times, inside the page,
// the click on "Export all" until the sheet shows the finished job, and, just
// before, run_batch alone (batch_bench) on the same files with the same
// options; prints both medians and the application's overhead. Beside the
// times, the CPU the window's web process used over each export and over an
// idle spell just before it, read from /proc.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { Driver, RUN_OPTIONS, Session, answerDialog, loadTexts, sleep } from '../app/tests/smoke/window.mjs';

const { values: opt } = parseArgs({
  options: {
    ...RUN_OPTIONS,
    set: { type: 'string' },
    engine: { type: 'string' },
    workers: { type: 'string', default: '4' },
    reps: { type: 'string', default: '5' },
    'page-src': { type: 'string' },
  },
});

const en = loadTexts(join(opt['page-src'], 'i18n/en.ts'));
const count = readdirSync(opt.set).filter((n) => /\.(jpe?g|png|webp)$/i.test(n)).length;
const reps = Number(opt.reps);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** The page sits untouched this long before each export while its web process is sampled. */
const IDLE_MS = 4000;

const TICKS_PER_S = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

/** pid → [parent pid, utime + stime in ticks] of every process, from /proc/<pid>/stat. */
function processTable() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold blanks and brackets: the fields start after the last ')'.
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(name), [Number(f[1]), Number(f[11]) + Number(f[12])]);
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

/**
 * The web processes of the window under this run's WebKitWebDriver (found by
 * its port, as other runs may drive windows of their own on the machine).
 */
function webProcesses() {
  const port = new URL(opt.driver).port;
  const cmdline = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    } catch {
      return [];
    }
  };
  const table = processTable();
  const drivers = [...table.keys()].filter((pid) => {
    const argv = cmdline(pid);
    return /WebKitWebDriver$/.test(argv[0] ?? '') && argv.includes(`--port=${port}`);
  });
  const found = [];
  const queue = [...drivers];
  while (queue.length > 0) {
    const parent = queue.shift();
    for (const [pid, [ppid]] of table) {
      if (ppid !== parent) continue;
      queue.push(pid);
      if (/WebKitWebProcess$/.test(cmdline(pid)[0] ?? '')) found.push(pid);
    }
  }
  if (found.length === 0) throw new Error(`no WebKitWebProcess under the WebKitWebDriver on port ${port}`);
  return found;
}

/** CPU seconds the web processes have used so far. */
function webCpuSeconds(pids) {
  const table = processTable();
  return pids.reduce((sum, pid) => sum + (table.get(pid)?.[1] ?? 0), 0) / TICKS_PER_S;
}

async function choose(s, css, value) {
  await s.choose(css, value);
}

async function setUp(s) {
  await s.click('[data-view="settings"]');
  await choose(s, '#set-lang', 'en');
  await choose(s, '#set-workers', opt.workers);
  await s.click('[data-view="workspace"]');
  await s.click('#add-folder');
  await answerDialog(en('ws.addFolder'), opt.set);
  await s.waitText('.gal-count', (t) => t.startsWith(`${count} `), 30000);
  // Fit 1200 x 1200 (the default), JPEG quality 85.
  await s.click('.insp-tabs [role="tab"]:nth-child(2)');
  await choose(s, '.insp-export select', 'jpeg');
  const range = '.insp-export input[type="range"]';
  const now = Number(await s.run('return document.querySelector(arguments[0]).value;', range));
  await s.keys(range, (now > 85 ? '\uE012' : '\uE014').repeat(Math.abs(now - 85)));
  const q = Number(await s.run('return document.querySelector(arguments[0]).value;', range));
  if (q !== 85) throw new Error(`quality ${q}, not 85`);
  // Let the gallery's thumbnails and the preview finish first.
  await s.waitFor(`return document.querySelector('.gallery .ws-spinner, .preview .ws-spinner') === null;`, 30000);
  // The import's notice goes away by itself after a while and the preview
  // grows into its place: the page is idle only after that.
  await s.waitFor(`return document.querySelector('.workspace .notice') === null;`, 15000);
  await sleep(2000);
}

/**
 * One export from the page: milliseconds from the click on "Export all" to
 * the finished sheet (measured by the page), the job's own time, and the web
 * process's CPU seconds over the export and per second of the idle spell
 * before it. Nothing polls the page while it is measured.
 */
async function pageExport(s, web, outDir) {
  mkdirSync(outDir);
  await s.click('.insp-folder button');
  await answerDialog(en('rs.folder'), outDir);
  await s.waitFor(`return document.querySelector('.insp-folder .insp-path')?.title === arguments[0];`, 5000, outDir);
  const button = await s.findByText('.insp-footer button.insp-main', en('rs.exportAll', { n: count }));
  await s.run(`
    const [button, ends] = arguments;
    const b = window.__bench = { click: null, end: null, settle: null };
    button.addEventListener('click', () => { b.click = performance.now(); }, { capture: true, once: true });
    const seen = new MutationObserver(() => {
      const badge = document.querySelector('.job-sheet .job-badge');
      if (b.click !== null && badge && ends.includes(badge.textContent)) {
        b.end = performance.now();
        seen.disconnect();
        b.settle?.();
      }
    });
    seen.observe(document.body, { subtree: true, childList: true, characterData: true });`,
  { 'element-6066-11e4-a52e-4f735466cecf': button }, [en('job.done'), en('job.doneErrors'), en('job.cancelled')]);
  await sleep(500);
  const idle0 = webCpuSeconds(web);
  const idleFrom = performance.now();
  await sleep(IDLE_MS);
  const idle1 = webCpuSeconds(web);
  const idlePerS = (idle1 - idle0) / ((performance.now() - idleFrom) / 1000);
  await s.clickElement(button);
  // One call that returns when the sheet shows the end, so no polling adds to the page's work.
  const ms = await s.runAsync(`const done = arguments[arguments.length - 1];
    const b = window.__bench;
    const finish = () => done(b.end - b.click);
    if (b.end !== null) finish(); else b.settle = finish;`);
  const cpu = webCpuSeconds(web) - idle1;
  const badge = await s.text('.job-sheet .job-badge');
  await s.click('.job-sheet .job-actions button.primary');
  const written = readdirSync(outDir).length;
  if (badge !== en('job.done') || written !== count) throw new Error(`page export: ${badge}, ${written} files`);
  // The job's own run_batch time, as the application recorded it.
  const jobs = await s.runAsync(`const done = arguments[arguments.length - 1];
    window.__VANTEQ__.invoke('list_history', '{}').then((r) => done(r), (e) => done(String(e)));`);
  const job = JSON.parse(jobs).find((j) => j.outDir === outDir);
  return { ms, jobMs: job ? job.elapsedMs : NaN, cpu, idlePerS };
}

function engineExport(outDir) {
  const line = execFileSync(opt.engine, [opt.set, outDir, opt.workers, '1200', '85'], { encoding: 'utf8' });
  const m = /, ([\d.]+) s,/.exec(line);
  if (!m) throw new Error(`batch_bench: ${line}`);
  return Number(m[1]) * 1000;
}

const driver = new Driver(opt.driver);
await driver.ready();
const s = await Session.start(driver, opt.app, { args: ['--automation'] });
try {
  // An export is awaited by one script call, which may take long on a busy machine.
  await s.post('/timeouts', { script: 300000 });
  await setUp(s);
  const web = webProcesses();
  const engine = [];
  const page = [];
  const inApp = [];
  const cpu = [];
  const idle = [];
  for (let r = 0; r < reps; r++) {
    engine.push(engineExport(join(opt.work, `engine-${r}`)));
    const got = await pageExport(s, web, join(opt.work, `page-${r}`));
    page.push(got.ms);
    inApp.push(got.jobMs);
    cpu.push(got.cpu);
    idle.push(got.idlePerS);
    console.log(`rep ${r + 1}: run_batch ${engine[r].toFixed(0)} ms   page ${got.ms.toFixed(0)} ms (the job's own time ${got.jobMs} ms)   ` +
      `web process ${got.cpu.toFixed(2)} CPU s over the export (${(got.cpu / (got.ms / 1000)).toFixed(2)} of a core), ` +
      `${(got.idlePerS * 100).toFixed(1)} % of a core idle`);
  }
  // Other work on the machine only ever slows a run down: the best run of
  // each side is the steadier figure; the medians are printed beside it.
  const line = (what, e, p) => {
    const over = ((p - e) / e) * 100;
    return `${what}: page click to finished sheet ${p.toFixed(0)} ms   run_batch ${e.toFixed(0)} ms   ` +
      `application overhead ${over >= 0 ? '+' : ''}${over.toFixed(2)} % (target under 5 %) ${over < 5 ? 'ok' : 'OVER'}`;
  };
  const best = (xs) => Math.min(...xs);
  console.log(`${count} photos, ${opt.workers} workers, ${reps} runs each (load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cpus)`);
  console.log(`  ${line('median', median(engine), median(page))}`);
  console.log(`  ${line('best  ', best(engine), best(page))}`);
  // Where the time goes: the job's own run_batch inside the application
  // (slower than run_batch alone when the page keeps the machine busy) and
  // the rest (bridge, events, the sheet's last redraw).
  const own = median(inApp);
  console.log(`  the job's own time (median) ${own.toFixed(0)} ms: run_batch in the application ${((own / median(engine) - 1) * 100).toFixed(1)} % ` +
    `slower than alone; click to sheet adds ${(median(page) - own).toFixed(0)} ms beyond it`);
  // What the page itself costs: the web process's CPU over an export, as a
  // share of the export's wall time, and while the page sits idle.
  const share = median(cpu.map((c, r) => c / (page[r] / 1000)));
  const still = median(idle);
  console.log(`  web process (median): ${median(cpu).toFixed(2)} CPU s per export = ${share.toFixed(2)} of a core ` +
    `(target at most 0.25) ${share <= 0.25 ? 'ok' : 'OVER'}; idle ${(still * 100).toFixed(1)} % of a core ` +
    `(target under 2 %) ${still < 0.02 ? 'ok' : 'OVER'}`);
} finally {
  await s.end();
}
