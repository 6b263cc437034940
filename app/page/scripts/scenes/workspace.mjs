// Scenes of the workspace: the preview pane's views with the crop and
// watermark editors, each inspector section open, the gallery's list, and a
// fast scroll through 5,000 pictures that prints how many thumbnail calls were
// under way at once and how many elements the gallery kept.
import { PHOTOS } from './shell.mjs';

/**
 * Makes the mock's previews keep each picture's own shape and, for a single
 * watermark, draw the mark and report its box, so the editors line up.
 */
async function shapedPreviews(page) {
  await page.evaluate(() => {
    const api = window.__VANTEQ__;
    const invoke = api.invoke.bind(api);
    const hue = (s) => [...s].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 0);
    const svg = (path, w, h, mark) => {
      const c = hue(path);
      let body =
        `<rect width="100%" height="100%" fill="hsl(${c},32%,86%)"/>` +
        `<ellipse cx="${w / 2}" cy="${h * 0.82}" rx="${w * 0.26}" ry="${h * 0.05}" fill="rgba(0,0,0,.15)"/>` +
        `<rect x="${w * 0.32}" y="${h * 0.22}" width="${w * 0.36}" height="${h * 0.58}" rx="${w * 0.05}" fill="hsl(${c},55%,45%)"/>` +
        `<rect x="${w * 0.42}" y="${h * 0.12}" width="${w * 0.16}" height="${h * 0.12}" rx="${w * 0.02}" fill="hsl(${c},40%,30%)"/>`;
      if (mark) {
        const [bx, by, bw, bh] = mark.box;
        body += `<text x="${(bx + bw / 2) * w}" y="${(by + bh * 0.72) * h}" font-size="${bh * h * 0.7}" text-anchor="middle" font-family="sans-serif" font-weight="700" fill="white" fill-opacity="0.85">${mark.text}</text>`;
      }
      return 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}">${body}</svg>`)));
    };
    const display = (w, h) => {
      const s = 800 / Math.max(w, h);
      return [Math.round(w * s), Math.round(h * s)];
    };
    const anchorBox = (wm, W, H) => {
      const m = (wm.place.marginPct / 100) * Math.min(W, H);
      const bw = 0.3;
      const bh = 0.07;
      const ax = m / W;
      const ay = m / H;
      if (wm.place.custom) return [wm.place.custom[0] - bw / 2, wm.place.custom[1] - bh / 2, bw, bh];
      const a = wm.place.anchor;
      const x = a.endsWith('Left') || a === 'left' ? ax : a.endsWith('Right') || a === 'right' ? 1 - ax - bw : 0.5 - bw / 2;
      const y = a.startsWith('top') ? ay : a.startsWith('bottom') ? 1 - ay - bh : 0.5 - bh / 2;
      return [x, y, bw, bh];
    };
    api.invoke = async (cmd, argsJson) => {
      const args = JSON.parse(argsJson);
      if (cmd === 'get_preview') {
        const it = window.__mock.item(args.path);
        return JSON.stringify({ dataUrl: svg(args.path, ...display(it.width, it.height)), srcWidth: it.width, srcHeight: it.height, outWidth: it.width, outHeight: it.height });
      }
      if (cmd === 'preview_edit') {
        const reply = JSON.parse(await invoke(cmd, argsJson));
        const wm = args.edit.watermark;
        const single = wm.enabled && wm.mode === 'single' && wm.kind === 'text' && wm.text.content.trim() !== '';
        const box = single ? anchorBox(wm, reply.outWidth, reply.outHeight) : null;
        const dim = args.edit.enhance.enabled ? 1 : 0;
        reply.dataUrl = svg(args.path + (dim ? '#e' : ''), ...display(reply.outWidth, reply.outHeight), box && { box, text: wm.text.content });
        reply.wmBox = box;
        if (args.edit.compress.targetBytes) {
          reply.qualityUsed = 78;
          reply.encodedBytes = Math.min(reply.encodedBytes, args.edit.compress.targetBytes - 1000);
        }
        return JSON.stringify(reply);
      }
      return invoke(cmd, argsJson);
    };
  });
}

/** Imports the photos and opens one inspector section (by its key) with its tool switched on. */
function withSection(key, { on = true, view } = {}) {
  return async (page, h) => {
    await shapedPreviews(page);
    await h.importPictures(PHOTOS);
    const section = page.locator(`section[data-section="${key}"]`);
    if (on) await section.locator('.insp-switch').check();
    if (!(await section.locator('.insp-body').count())) await section.locator('.insp-head-btn').click();
    if (view) await page.click(`.pv-bar [role="tab"]:nth-child(${view})`);
    await h.wait(500);
  };
}

const accAllClosed = { autocenter: false, refine: false, crop: false, enhance: false, enhanceAdv: false, resize: false, resizeAdv: false, wm: false, wmMore: false, compress: false, rename: false };

export const scenes = [
  { name: 'ws-autocenter', storage: { 'vanteq.acc': accAllClosed }, setup: withSection('autocenter') },
  {
    name: 'ws-crop',
    storage: { 'vanteq.acc': accAllClosed },
    setup: async (page, h) => {
      await withSection('crop')(page, h);
      await page.locator('section[data-section="crop"] .insp-chip', { hasText: '4:3' }).click();
      const frame = page.locator('.crop-frame');
      const box = await frame.boundingBox();
      // Drag the top-left handle inwards, as a user shapes the frame.
      await page.mouse.move(box.x + 1, box.y + 1);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.2, { steps: 4 });
      await page.mouse.up();
      await h.wait(150);
    },
  },
  {
    name: 'ws-enhance',
    storage: { 'vanteq.acc': { ...accAllClosed, enhanceAdv: true } },
    setup: async (page, h) => {
      await withSection('enhance')(page, h);
      await page.locator('section[data-section="enhance"] .insp-check', { hasText: /Auto|อัตโนมัติ/ }).first().locator('input').check();
      await page.click('.pv-bar [role="tab"]:nth-child(4)');
      await h.wait(450);
    },
  },
  { name: 'ws-resize', setup: withSection('resize', { on: false, view: 2 }) },
  {
    name: 'ws-watermark',
    storage: { 'vanteq.acc': { ...accAllClosed, wmMore: true } },
    setup: async (page, h) => {
      await withSection('wm')(page, h);
      await page.fill('section[data-section="wm"] textarea', '© QD Shop');
      await page.locator('.wm-box').focus();
      await page.keyboard.press('ArrowLeft');
      await h.wait(300);
    },
  },
  {
    name: 'ws-compress',
    storage: { 'vanteq.acc': accAllClosed, 'vanteq.options': { format: 'jpeg' } },
    setup: async (page, h) => {
      await withSection('compress')(page, h);
      await page.click('.pv-bar [role="tab"]:nth-child(2)');
      await page.waitForSelector('.insp-result b');
    },
  },
  {
    name: 'ws-rename',
    storage: { 'vanteq.acc': accAllClosed, 'vanteq.edit': { rename: { enabled: true, prefix: 'shop' } } },
    replies: {
      preview_names: PHOTOS.map((p, i) => ({
        index: i,
        oldName: p.split('/').pop(),
        newName: `shop_${p.split('/').pop().replace(/\.\w+$/, '')}_${String(i + 1).padStart(3, '0')}_1200x1200.jpg`,
        issues: i === 3 ? ['duplicate'] : [],
      })),
    },
    setup: async (page, h) => {
      await withSection('rename', { on: false })(page, h);
      await page.waitForSelector('.rn-rows li');
      await page.locator('.rn-preview').scrollIntoViewIfNeeded();
    },
  },
  {
    name: 'ws-export-tab',
    storage: { 'vanteq.outDir': '/home/user/Pictures/Shop exports/December' },
    setup: async (page, h) => {
      await shapedPreviews(page);
      await h.importPictures(PHOTOS);
      await page.click('.insp-tabs [role="tab"]:nth-child(2)');
    },
  },
  {
    name: 'ws-compare-list',
    storage: { 'vanteq.gallery.mode': 'list', 'vanteq.options': { width: 1200, height: 800, mode: 'pad' } },
    setup: async (page, h) => {
      await shapedPreviews(page);
      await h.importPictures(PHOTOS);
      await page.click('.pv-bar [role="tab"]:nth-child(3)');
      await page.waitForSelector('.pv-split');
    },
  },
  {
    name: 'ws-gallery-5000',
    themes: ['light'],
    langs: ['en'],
    setup: async (page, h) => {
      // Thumbnails take 30 ms each, so a fast scroll piles up requests.
      await page.evaluate(() => {
        const api = window.__VANTEQ__;
        const invoke = api.invoke.bind(api);
        window.__thumbStats = { inFlight: 0, maxInFlight: 0, calls: 0 };
        api.invoke = (cmd, argsJson) => {
          if (cmd !== 'get_thumbnail') return invoke(cmd, argsJson);
          const s = window.__thumbStats;
          s.calls++;
          s.inFlight++;
          s.maxInFlight = Math.max(s.maxInFlight, s.inFlight);
          return new Promise((r) => setTimeout(r, 30)).then(() => {
            s.inFlight--;
            return invoke(cmd, argsJson);
          });
        };
      });
      const paths = Array.from({ length: 5000 }, (_, i) => `/photos/batch/item-${String(i).padStart(4, '0')}.jpg`);
      await h.importPictures(paths);
      let maxNodes = 0;
      let maxCells = 0;
      for (let i = 0; i < 80; i++) {
        const n = await page.evaluate((step) => {
          const el = document.querySelector('.gal-scroll');
          el.scrollTop = step * 1500;
          return [document.querySelectorAll('.gal-content *').length, document.querySelectorAll('.gal-content [role="option"]').length];
        }, i);
        maxNodes = Math.max(maxNodes, n[0]);
        maxCells = Math.max(maxCells, n[1]);
        await h.wait(16);
      }
      await h.wait(300);
      const stats = await page.evaluate(() => ({ ...window.__thumbStats, total: document.getElementsByTagName('*').length }));
      console.log(
        `gallery-5000: max thumbnail calls in flight ${stats.maxInFlight}, calls sent ${stats.calls} of 5000, ` +
          `max gallery cells ${maxCells}, max gallery elements ${maxNodes}, page elements ${stats.total}`,
      );
      if (stats.maxInFlight > 3) throw new Error(`${stats.maxInFlight} thumbnail calls were in flight at once`);
    },
  },
];
