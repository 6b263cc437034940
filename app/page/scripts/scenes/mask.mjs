// Scenes of the mask editor and the refine panel. The editor decodes real
// pictures, so its picture and start mask are PNG files made here: a person
// over a room-like backdrop, and an AI-like mask of the person with a soft edge.
import { deflateSync } from 'node:zlib';

const CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
/** channels 1 (grey) or 3 (RGB); pixel(x, y) returns a number or [r, g, b]. */
function png(width, height, channels, pixel) {
  const row = width * channels + 1;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = pixel(x, y);
      const o = y * row + 1 + x * channels;
      if (channels === 1) raw[o] = v;
      else [raw[o], raw[o + 1], raw[o + 2]] = v;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 1 ? 0 : 2;
  const file = Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return 'data:image/png;base64,' + file.toString('base64');
}

const PW = 600;
const PH = 800;
// Distance outside the person (negative inside): a head and a body.
function outside(x, y) {
  const head = Math.hypot(x - 300, y - 230) - 92;
  const bx = (x - 300) / 210;
  const by = (y - 640) / 300;
  const body = (Math.hypot(bx, by) - 1) * 200;
  const neck = Math.max(Math.abs(x - 300) - 42, Math.abs(y - 330) - 40);
  return Math.min(head, body, neck);
}
const picture = png(PW, PH, 3, (x, y) => {
  const d = outside(x, y);
  if (d < 0) {
    if (y < 318) return [222, 178, 146]; // face
    if (y < 372 && Math.abs(x - 300) < 44) return [210, 165, 133]; // neck
    const stripe = Math.floor(y / 18) % 2 ? 0 : 14;
    return [40 + stripe, 86 + stripe, 150 + stripe]; // shirt
  }
  const wall = 232 - y * 0.05;
  const shelf = y > 520 && y < 534 ? -60 : 0;
  const frame = x > 430 && x < 560 && y > 90 && y < 250 ? -45 : 0;
  return [wall + shelf + frame, wall - 8 + shelf + frame, wall - 22 + shelf];
});
// The AI's mask: the person with a two-pixel soft edge, and a missed patch of wall by the shoulder.
const base = png(PW, PH, 1, (x, y) => {
  const d = Math.min(outside(x, y), Math.hypot(x - 520, y - 400) - 30);
  return Math.round(Math.min(1, Math.max(0, 0.5 - d / 2)) * 255);
});

const FULL_W = 1800;
const FULL_H = 2400;
export const MASK_OPEN = {
  width: FULL_W,
  height: FULL_H,
  proxyW: PW,
  proxyH: PH,
  image: picture,
  base,
  stale: false,
  // Full-size strokes: the missed patch erased, then one undone restore kept for redo.
  ops: {
    ops: [
      { op: 'stroke', mode: 'erase', size: 240, softness: 0.3, pts: [1540, 1180, 1580, 1220] },
      { op: 'stroke', mode: 'restore', size: 60, softness: 0.5, pts: [300, 300, 600, 300] },
    ],
    cursor: 1,
  },
};

const PHOTO = '/photos/people/portrait-studio.jpg';
const replies = {
  refine_open: MASK_OPEN,
  refine_status: [{ path: PHOTO, hasMask: true }],
  refine_commit: { width: FULL_W, height: FULL_H, removedPct: 61.4, keptPct: 36.9 },
  ai_remove_background: 7,
};
const storage = { 'vanteq.acc': { refine: true, resize: false } };

async function openEditor(page, h) {
  await h.importPictures([PHOTO]);
  await page.waitForSelector('.rf-brushes button:not([disabled])');
  await page.click('.rf-brushes button');
  await page.waitForSelector('.me-canvas');
  await h.wait(300);
}

async function hoverStage(page) {
  const box = await page.locator('.me-canvas').boundingBox();
  if (box) await page.mouse.move(box.x + box.width * 0.62, box.y + box.height * 0.55);
}

export const scenes = [
  {
    name: 'mask-editor',
    replies,
    storage,
    setup: async (page, h) => {
      await openEditor(page, h);
      await hoverStage(page);
    },
  },
  {
    name: 'mask-editor-overlay',
    replies,
    storage,
    themes: ['dark'],
    setup: async (page, h) => {
      await openEditor(page, h);
      await page.click('.me-wrap button:nth-child(4)');
      // A stroke of the eraser across the collar, left unsaved.
      const box = await page.locator('.me-canvas').boundingBox();
      if (box) {
        await page.mouse.move(box.x + box.width * 0.42, box.y + box.height * 0.47);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.45, { steps: 8 });
        await page.mouse.up();
      }
    },
  },
  {
    name: 'mask-editor-narrow',
    replies,
    storage,
    themes: ['light'],
    langs: ['en'],
    setup: async (page, h) => {
      await page.setViewportSize({ width: 800, height: 860 });
      await openEditor(page, h);
    },
  },
  {
    name: 'refine-panel-running',
    replies: { ...replies, refine_status: [{ path: PHOTO, hasMask: false }] },
    storage,
    setup: async (page, h) => {
      await h.importPictures([PHOTO, '/photos/people/portrait-2.jpg', '/photos/people/portrait-3.jpg']);
      await page.keyboard.press('Control+a');
      await page.waitForSelector('.rf-stack button:not([disabled])');
      await page.click('.rf-stack button:nth-child(2)');
      await h.wait(100);
      await h.emit('vanteq-ai', { jobId: 7, phase: 'end', index: 1, total: 3, path: PHOTO, status: 'done', message: null, removedPct: 60, keptPct: 38, seconds: 1.2 });
      await h.emit('vanteq-ai', { jobId: 7, phase: 'start', index: 2, total: 3, path: '/photos/people/portrait-2.jpg', status: null, message: null, removedPct: 0, keptPct: 0, seconds: 0 });
    },
  },
  {
    name: 'refine-panel-done',
    replies: { ...replies, refine_status: [{ path: PHOTO, hasMask: true }] },
    storage,
    setup: async (page, h) => {
      await h.importPictures([PHOTO, '/photos/people/portrait-2.jpg', '/photos/people/portrait-3.jpg']);
      await page.keyboard.press('Control+a');
      await page.waitForSelector('.rf-stack button:not([disabled])');
      await page.click('.rf-stack button:nth-child(2)');
      await page.click('.rf-confirm .rf-buttons button:nth-child(2)').catch(() => undefined);
      await h.wait(100);
      await h.emit('vanteq-ai', { jobId: 7, phase: 'end', index: 1, total: 3, path: PHOTO, status: 'has-mask', message: null, removedPct: 0, keptPct: 0, seconds: 0 });
      await h.emit('vanteq-ai', { jobId: 7, phase: 'end', index: 2, total: 3, path: '/photos/people/portrait-2.jpg', status: 'done', message: null, removedPct: 55, keptPct: 41, seconds: 1.1 });
      await h.emit('vanteq-ai', { jobId: 7, phase: 'end', index: 3, total: 3, path: '/photos/people/portrait-3.jpg', status: 'failed', message: 'Cannot decode the picture', removedPct: 0, keptPct: 0, seconds: 0.2 });
      await h.emit('vanteq-ai-done', { jobId: 7, total: 3, done: 1, skippedAlpha: 0, hasMask: 1, failed: 1, cancelled: false, error: null, seconds: 2.4 });
    },
  },
  {
    name: 'ai-studio-no-status',
    replies: { ai_status: { $error: 'not available' } },
    themes: ['light'],
    setup: async (page, h) => h.nav('ai'),
  },
];
