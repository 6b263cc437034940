// Scenes of the export sheet, the jobs view, the update banner and the
// bug-report dialog. An export is started through the inspector (the output
// folder comes from storage, so no dialog opens) and then driven by batch
// events as the application would send them.
import { PHOTOS } from './shell.mjs';

const JOB_ID = 12;
const OUT_DIR = '/home/user/Pictures/Export';
const REPORT = '/home/user/.local/share/com.qdtoolhaus.vanteq/reports/job-12-1766750400.txt';

function outcome(index, ok, extra = {}) {
  const input = PHOTOS[index % PHOTOS.length].replace(/(\.\w+)$/, `-${index}$1`);
  const name = input.split('/').pop().replace(/\.\w+$/, '_1200x1200.jpg');
  return {
    index,
    input,
    ok,
    output: ok ? `${OUT_DIR}/${name}` : null,
    error: ok ? null : 'Could not decode the image: the file is damaged or not a picture',
    errorKind: ok ? null : 'corrupt',
    inWidth: ok ? 3000 : 0,
    inHeight: ok ? 2000 : 0,
    inBytes: ok ? 2_400_000 + index * 1000 : 0,
    outWidth: ok ? 1200 : 0,
    outHeight: ok ? 800 : 0,
    outBytes: ok ? 310_000 + index * 500 : 0,
    renamed: false,
    qualityUsed: ok ? 85 : null,
    targetMissed: false,
    refineNote: null,
    autocenterNote: null,
    elapsedMs: 180,
    ...extra,
  };
}

function summary(outcomes, total, extra = {}) {
  const good = outcomes.filter((o) => o.ok);
  const failures = outcomes.filter((o) => !o.ok);
  return {
    total,
    succeeded: good.length,
    failed: failures.length,
    skipped: total - outcomes.length,
    aborted: 0,
    cancelled: false,
    elapsedMs: 14_800,
    inputBytes: outcomes.reduce((n, o) => n + o.inBytes, 0),
    outputBytes: good.reduce((n, o) => n + o.outBytes, 0),
    refineMissing: 0,
    autocenterWhole: 0,
    failures,
    ...extra,
  };
}

const HISTORY = [
  { id: 11, startedAt: 1766741400, finishedAt: 1766741430, total: 48, succeeded: 45, failed: 3, skipped: 0, aborted: 0, cancelled: false, elapsedMs: 31_200, inputBytes: 98_000_000, outputBytes: 14_500_000, outDir: OUT_DIR, reportPath: REPORT.replace('12', '11') },
  { id: 10, startedAt: 1766669400, finishedAt: 1766669410, total: 120, succeeded: 30, failed: 0, skipped: 90, aborted: 2, cancelled: true, elapsedMs: 9_400, inputBytes: 61_000_000, outputBytes: 9_100_000, outDir: '/home/user/Pictures/Catalogue', reportPath: REPORT.replace('12', '10') },
  { id: 9, startedAt: 1766582000, finishedAt: 1766582090, total: 212, succeeded: 212, failed: 0, skipped: 0, aborted: 0, cancelled: false, elapsedMs: 88_000, inputBytes: 402_000_000, outputBytes: 61_000_000, outDir: '/home/user/Pictures/Shop', reportPath: null },
  { id: 8, startedAt: 1766495600, finishedAt: 1766495604, total: 6, succeeded: 6, failed: 0, skipped: 0, aborted: 0, cancelled: false, elapsedMs: 3_900, inputBytes: 0, outputBytes: 1_900_000, outDir: '/home/user/Pictures/Shop', reportPath: null },
];

/** Imports the photos and starts an export of all of them; the sheet opens. */
async function startExport(page, h) {
  await h.importPictures(PHOTOS);
  await page.click('.insp-footer .primary');
  await page.click('.insp-footer button.insp-main:not(.primary)');
  await page.waitForSelector('.job-sheet');
  await h.emit('vanteq-batch', { jobId: JOB_ID, event: { type: 'started', total: PHOTOS.length } });
}

async function finish(h, outcomes, extra = {}, reportPath = REPORT) {
  for (const o of outcomes) await h.emit('vanteq-batch', { jobId: JOB_ID, event: { type: 'itemFinished', outcome: o } });
  await h.emit('vanteq-batch-done', { jobId: JOB_ID, summary: summary(outcomes, PHOTOS.length, extra), reportPath });
}

const running = [0, 1, 2].map((i) => outcome(i, true));
const withErrors = [outcome(0, true), outcome(1, false), outcome(2, true), outcome(3, false), outcome(4, true, { renamed: true }), outcome(5, true, { targetMissed: true })];
const storage = { 'vanteq.outDir': OUT_DIR };

export const scenes = [
  {
    name: 'sheet-running',
    storage,
    setup: async (page, h) => {
      await startExport(page, h);
      for (const o of running) await h.emit('vanteq-batch', { jobId: JOB_ID, event: { type: 'itemFinished', outcome: o } });
      await h.wait(300);
    },
  },
  {
    name: 'sheet-errors',
    storage,
    setup: async (page, h) => {
      await startExport(page, h);
      await finish(h, withErrors);
    },
  },
  {
    name: 'sheet-cancelled',
    storage,
    setup: async (page, h) => {
      await startExport(page, h);
      await page.click('.job-sheet .job-actions button');
      await finish(h, running, { cancelled: true });
    },
  },
  {
    name: 'jobs-view',
    storage,
    replies: { list_history: HISTORY },
    setup: async (page, h) => {
      await startExport(page, h);
      await finish(h, withErrors);
      await page.click('.job-sheet .job-actions button:nth-last-child(2)');
      await page.waitForSelector('.jobs-view');
    },
  },
  {
    name: 'jobs-history',
    storage,
    replies: { list_history: HISTORY },
    setup: async (page, h) => {
      await h.nav('jobs');
      await page.click('.jobs-entry-row >> nth=1');
    },
  },
  {
    name: 'update-banner',
    replies: {
      update_check: {
        version: '0.2.0',
        channel: 'stable',
        size: 48_300_000,
        notesEn: 'Faster export of large batches. Fixes for watermark placement.',
        notesTh: 'ส่งออกชุดใหญ่ได้เร็วขึ้น แก้ไขตำแหน่งลายน้ำ',
      },
    },
  },
  {
    name: 'update-error',
    replies: {
      update_check: { version: '0.2.0', channel: 'stable', size: 48_300_000, notesEn: '', notesTh: '' },
      update_download: { $error: 'update_integrity_failed' },
    },
    setup: async (page) => {
      await page.click('.update-banner .primary');
    },
  },
  {
    name: 'bug-dialog',
    replies: {
      bug_report_preview: JSON.stringify(
        {
          kind: 'qd-vanteq-bug-report',
          schema: 1,
          version: '0.1.0',
          os: 'linux',
          arch: 'x86_64',
          lang: 'en',
          description: 'The export stopped at 40 of 120 pictures.',
          steps: '1. Import the Shop folder\n2. Export all',
          diagnostics: null,
        },
        null,
        2,
      ),
    },
    setup: async (page, h) => {
      await h.nav('help');
      await page.click('.help-view section:last-of-type button');
      await page.fill('.bug-dialog textarea >> nth=0', 'The export stopped at 40 of 120 pictures.');
      await page.fill('.bug-dialog textarea >> nth=1', '1. Import the Shop folder\n2. Export all');
      await page.click('.bug-dialog .bug-actions button');
      await page.waitForSelector('.bug-preview');
      await page.click('.bug-dialog .bug-check >> nth=1');
    },
  },
  {
    name: 'bug-dialog-sent',
    themes: ['light'],
    replies: { bug_report_preview: '{\n  "kind": "qd-vanteq-bug-report",\n  "schema": 1\n}', bug_report_submit: 'QDV-7F3K2' },
    setup: async (page, h) => {
      await h.nav('settings');
      await page.click('.settings-view .update-card + .card button');
      await page.fill('.bug-dialog textarea >> nth=0', 'The preview stays grey after Enhance is switched on.');
      await page.click('.bug-dialog .bug-actions button');
      await page.waitForSelector('.bug-preview');
      await page.click('.bug-dialog .bug-check >> nth=1');
      await page.click('.bug-dialog .bug-actions .primary');
      await page.waitForSelector('.bug-info:not(:empty)');
    },
  },
  // Without an upload endpoint, with and without a support address: the file
  // is saved, then actions that bring no confirmation of their own follow (a
  // new preview, the mail program, showing the file) and "Saved:" stays.
  ...[
    ['bug-dialog-no-address', ''],
    ['bug-dialog-address', 'support@qdtoolhaus.example'],
  ].map(([name, supportEmail]) => ({
    name,
    themes: ['light'],
    replies: {
      bug_report_config: { endpoint: false, supportEmail },
      bug_report_preview: '{\n  "kind": "qd-vanteq-bug-report",\n  "schema": 1,\n  "description": "The export stopped at 40 of 120 pictures."\n}',
      bug_report_save: '/home/user/Documents/QD Vanteq Bug Reports/QD-Vanteq-bug-report-1766750400.json',
      bug_report_open_mail: null,
    },
    setup: async (page, h) => {
      await h.nav('help');
      await page.click('.help-view section:last-of-type button');
      await page.fill('.bug-dialog textarea >> nth=0', 'The export stopped at 40 of 120 pictures.');
      const preview = '.bug-dialog .bug-actions >> nth=0 >> button';
      const actions = '.bug-dialog .bug-actions >> nth=1 >> button';
      await page.click(preview);
      await page.waitForSelector('.bug-preview');
      await page.click(`${actions} >> nth=0`);
      await page.waitForSelector('.bug-info:not(:empty)');
      if (supportEmail) await page.click(`${actions} >> nth=1`);
      await page.click(`${actions} >> nth=-1`);
      await page.click(preview);
      await page.waitForSelector(`${actions}:not([disabled]) >> nth=0`);
    },
  })),
  {
    name: 'update-card-off',
    themes: ['light'],
    replies: { update_status: { configured: false, channel: '', currentVersion: '0.1.0' } },
    setup: async (page, h) => h.nav('settings'),
  },
  {
    name: 'update-card-latest',
    themes: ['dark'],
    setup: async (page, h) => {
      await h.nav('settings');
      await page.click('.update-card button');
      await page.waitForSelector('.update-card-row span');
    },
  },
];
