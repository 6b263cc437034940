// The desktop shell's page API (window.__VANTEQ__) played by the browser
// itself, for screenshots: every command is answered from the scene's replies
// or from the built-in answers below. Runs inside the page before its scripts
// (Playwright's addInitScript), so it must be self-contained plain JavaScript.
// Scene replies: a JSON value, {"$error": "text"} to fail, {"$pending": true}
// to never answer. `window.__mock.emit(event, payload)` sends an event.
window.__installMockNative = function install(scene) {
  const replies = scene.replies || {};
  const listeners = new Map();
  let nextListener = 1;
  let sink = null;
  const calls = [];
  // The next answer of the open dialog, set by a scene step (one use).
  let dialogReply;

  function hue(text) {
    let h = 0;
    for (const c of text) h = (h * 31 + c.charCodeAt(0)) % 360;
    return h;
  }
  // A product-like picture as an SVG data URL: a soft backdrop and a shape.
  function picture(path, w, h) {
    const c = hue(path);
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="hsl(${c},35%,92%)"/>` +
      `<stop offset="1" stop-color="hsl(${c},30%,78%)"/></linearGradient></defs>` +
      `<rect width="100%" height="100%" fill="url(#g)"/>` +
      `<ellipse cx="${w / 2}" cy="${h * 0.82}" rx="${w * 0.28}" ry="${h * 0.05}" fill="rgba(0,0,0,.15)"/>` +
      `<rect x="${w * 0.3}" y="${h * 0.22}" width="${w * 0.4}" height="${h * 0.58}" rx="${w * 0.06}" fill="hsl(${c},55%,45%)"/>` +
      `<rect x="${w * 0.4}" y="${h * 0.12}" width="${w * 0.2}" height="${h * 0.12}" rx="${w * 0.02}" fill="hsl(${c},40%,30%)"/>` +
      `</svg>`;
    return 'data:image/svg+xml;base64,' + btoa(svg);
  }
  function itemFor(path) {
    const name = path.split('/').pop();
    const h = hue(path);
    const width = [1600, 2400, 3000, 1200][h % 4];
    const height = [1600, 1800, 2000, 1500][h % 3];
    return { path, name, width, height, sizeBytes: 180000 + h * 4000, modified: 1766000000, format: name.endsWith('.png') ? 'png' : 'jpeg' };
  }
  function fitSize(sw, sh, o) {
    if (!o || (o.width === 0 && o.height === 0)) return [sw, sh];
    if (o.keepAspect && o.mode === 'fit') {
      const s = Math.min(o.width ? o.width / sw : Infinity, o.height ? o.height / sh : Infinity);
      const k = o.allowUpscale ? s : Math.min(1, s);
      return [Math.round(sw * k), Math.round(sh * k)];
    }
    return [o.width || sw, o.height || sh];
  }

  const builtIn = {
    scan_paths: (a) => ({ items: a.paths.filter((p) => /\.(jpe?g|png|webp)$/i.test(p)).map(itemFor), rejected: a.paths.filter((p) => !/\.(jpe?g|png|webp)$/i.test(p)).map((p) => ({ path: p, name: p.split('/').pop(), reason: 'Unsupported file type' })) }),
    get_thumbnail: (a) => picture(a.path, 256, 256),
    get_preview: (a) => { const it = itemFor(a.path); return { dataUrl: picture(a.path, 800, 800), srcWidth: it.width, srcHeight: it.height, outWidth: 800, outHeight: 800 }; },
    preview_edit: (a) => { const it = itemFor(a.path); const [w, h] = fitSize(it.width, it.height, a.options); return { dataUrl: picture(a.path, 800, 800), srcWidth: it.width, srcHeight: it.height, outWidth: w, outHeight: h, originalBytes: it.sizeBytes, encodedBytes: Math.round(it.sizeBytes * 0.42), format: 'jpg', qualityUsed: 90, targetMissed: false, wmBox: null, refineNote: null, autocenterNote: null }; },
    output_size: (a) => fitSize(a.srcWidth, a.srcHeight, a.options),
    estimate_batch: (a) => ({ sampled: Math.min(5, a.paths.length), files: a.paths.length, inputBytes: a.paths.length * 420000, estimatedBytes: a.paths.length * 160000, missedInSample: 0 }),
    preview_names: (a) => a.paths.map((p, i) => ({ index: i, oldName: p.split('/').pop(), newName: p.split('/').pop().replace(/\.\w+$/, '_1200x1200.jpg'), issues: [] })),
    start_batch: () => 12,
    cancel_batch: () => true,
    list_history: () => [],
    get_system_info: () => ({ appVersion: '0.1.0', os: 'linux', arch: 'x86_64', cores: 8, totalRamBytes: 16 * 1024 ** 3, memoryBudgetBytes: 4 * 1024 ** 3, defaultWorkers: 4, dataDir: '/home/user/.local/share/com.qdtoolhaus.vanteq', logDir: '/home/user/.local/state/com.qdtoolhaus.vanteq/logs', cacheDir: '/home/user/.cache/com.qdtoolhaus.vanteq', cacheSizeBytes: 48 * 1024 ** 2 }),
    process_memory: () => ({ rssBytes: 212 * 1024 ** 2, budgetInUse: 0, budgetTotal: 4 * 1024 ** 3 }),
    clear_thumb_cache: () => null,
    reveal_in_finder: () => null,
    log_event: () => null,
    watermark_check: () => [],
    watermark_logo_info: () => ({ width: 512, height: 256, hasAlpha: true, fingerprint: { size: 20480, mtime: 1766000000 } }),
    watermark_fonts: () => [{ id: 'sarabun', name: 'Sarabun', thai: true }, { id: 'noto-sans-thai', name: 'Noto Sans Thai', thai: true }, { id: 'noto-sans', name: 'Noto Sans', thai: false }],
    refine_status: (a) => a.paths.map((p) => ({ path: p, hasMask: false })),
    ai_status: () => ({ devBuild: false, engine: 'mediapipe-person', personOnly: true, available: true, reason: null, notice: 'Person photos only. Model: Google MediaPipe Selfie Segmentation (Apache-2.0).', modelLoaded: false, provider: 'CPU (built-in)', modelPath: null, jobRunning: false }),
    test_output_dir: () => null,
    update_status: () => ({ configured: true, channel: 'stable', currentVersion: '0.1.0' }),
    update_check: () => null,
    bug_report_config: () => ({ endpoint: true, supportEmail: 'support@example.com' }),
    'shell:dialog.open': () => null,
  };

  window.__VANTEQ__ = {
    invoke(cmd, argsJson) {
      const args = JSON.parse(argsJson);
      calls.push({ cmd, args });
      if (cmd === 'shell:event.listen') {
        const id = nextListener++;
        listeners.set(id, args.event);
        return Promise.resolve(JSON.stringify(id));
      }
      if (cmd === 'shell:event.unlisten') {
        listeners.delete(args.id);
        return Promise.resolve('null');
      }
      if (cmd === 'shell:dialog.open' && dialogReply !== undefined) {
        const r = dialogReply;
        dialogReply = undefined;
        return Promise.resolve(JSON.stringify(r));
      }
      if (Object.prototype.hasOwnProperty.call(replies, cmd)) {
        const r = replies[cmd];
        if (r && typeof r === 'object' && r.$pending) return new Promise(() => {});
        if (r && typeof r === 'object' && typeof r.$error === 'string') return Promise.reject(r.$error);
        return Promise.resolve(JSON.stringify(r));
      }
      const handler = builtIn[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      return Promise.resolve(JSON.stringify(handler(args)));
    },
    onEvent(next) {
      sink = next;
    },
  };
  window.__mock = {
    calls,
    emit(event, payload) {
      if ([...listeners.values()].includes(event) && sink) sink(event, JSON.stringify(payload));
    },
    item: itemFor,
    setDialog(reply) {
      dialogReply = reply;
    },
  };
};
