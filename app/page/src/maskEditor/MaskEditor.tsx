// The full-window "Background Refine" editor: paints the background mask of
// one picture with a soft brush on a proxy of at most 3000 pixels, and saves
// the op list, which the native side replays at full size.
import {
  useCallback,
  useEffect,
  useReducer,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { fileNameOf } from '../format';
import { keyLabels, type Translate } from '../i18n';
import { useKeyLayer } from '../layout/keyLayers';
import { composeMaskView, opToFull, replayMask, type MaskHistory, type MaskView } from '../mask';
import { refineCommit, refineImportMask, refineOpen } from '../shell/commands';
import { openDialog } from '../shell/dialog';
import type { BrushMode, RefineOpenResult } from '../shell/types';
import { growSize, maxBrushSize, shrinkSize, sizeFromSlider, sliderFromSize } from './brushSize';
import { decodeRgba, maskShares, redChannel } from './decode';
import { isTypingTarget, keyAction } from './editorKeys';
import { initialTokens, isDirty, tokensReducer, type TokenState } from './editorTokens';
import { RepaintScheduler } from './repaint';
import { clampZoom, fitScale, zoomAbout, type ViewTransform } from './zoom';
import './maskEditor.css';

export interface MaskEditorProps {
  item: { path: string; name: string };
  t: Translate;
  initialTool?: BrushMode;
  /** a brush size as a slider position 0..100, applied on the first load */
  initialSizePct?: number;
  /** a mask was stored: the root refreshes the mask flags and the previews */
  onSaved: () => void;
  onClose: () => void;
}

type Status = 'loading' | 'ready' | 'error';
type Background = 'checker' | 'white' | 'black' | 'overlay' | 'mask';
type Busy = 'saving' | 'importing' | null;
type Confirm = 'discard' | 'import' | null;
interface Message {
  kind: 'info' | 'error';
  text: string;
}

/** What one successful load holds; dropped on close or reload. */
interface Loaded {
  open: RefineOpenResult;
  history: MaskHistory;
  picture: Uint8ClampedArray;
  buffer: ImageData;
  /** proxy width / full width */
  k: number;
  hasStart: boolean;
}

const OPEN_EDGE = 3000;

function errorText(err: unknown): string {
  return typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
}

export function MaskEditor({ item, t, initialTool, initialSizePct, onSaved, onClose }: MaskEditorProps) {
  const [status, setStatus] = useState<Status>('loading');
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [tool, setTool] = useState<BrushMode>(initialTool ?? 'erase');
  const [size, setSize] = useState(40);
  const [softness, setSoftness] = useState(30);
  const [background, setBackground] = useState<Background>('checker');
  const [beforeOn, setBeforeOn] = useState(false);
  const [bHeld, setBHeld] = useState(false);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [view, setView] = useState<ViewTransform>({ z: 1, panX: 0, panY: 0 });
  const [stage, setStage] = useState({ w: 0, h: 0 });
  const [busy, setBusyState] = useState<Busy>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [message, setMessage] = useState<Message | null>(null);
  const [tokens, dispatchTokens] = useReducer(tokensReducer, initialTokens);
  const [shares, setShares] = useState({ removed: 0, kept: 0 });
  const [panning, setPanning] = useState(false);
  const [, setTick] = useState(0); // undo/redo availability lives in the history

  const dialogRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const ringRef = useRef<HTMLDivElement>(null);
  const loadedRef = useRef<Loaded | null>(null);
  const viewModeRef = useRef<MaskView>('after');
  const busyRef = useRef<Busy>(null);
  const tokensRef = useRef<TokenState>(tokens);
  tokensRef.current = tokens;
  const loadGen = useRef(0);
  const firstLoad = useRef(true);
  const strokingRef = useRef(false);
  const panRef = useRef<{ x: number; y: number; panX: number; panY: number } | null>(null);

  const setBusy = (b: Busy) => {
    busyRef.current = b;
    setBusyState(b);
  };

  const proxyW = loaded?.open.proxyW ?? 0;
  const proxyH = loaded?.open.proxyH ?? 0;
  const maxSize = maxBrushSize(proxyW, proxyH);
  const F = fitScale(stage.w, stage.h, proxyW, proxyH);
  const viewMode: MaskView = beforeOn || bHeld ? 'before' : background === 'overlay' ? 'overlay' : background === 'mask' ? 'mask' : 'after';
  viewModeRef.current = viewMode;
  const dirty = isDirty(tokens);
  const ready = status === 'ready' && loaded !== null;

  // One scheduler per editor: it draws the pending rectangle of the current load.
  const scheduler = useRef<RepaintScheduler | null>(null);
  if (!scheduler.current) {
    scheduler.current = new RepaintScheduler((r) => {
      const l = loadedRef.current;
      const ctx = canvasRef.current?.getContext('2d');
      if (!l || !ctx) return;
      composeMaskView(l.buffer.data, l.picture, l.history.mask, l.open.proxyW, r.x0, r.y0, r.x1, r.y1, viewModeRef.current);
      ctx.putImageData(l.buffer, 0, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    });
  }
  const repaintAll = useCallback(() => {
    const l = loadedRef.current;
    if (l) scheduler.current?.add(0, 0, l.open.proxyW, l.open.proxyH);
  }, []);

  const refreshAfterChange = useCallback((h: MaskHistory, recorded: boolean) => {
    dispatchTokens({ type: recorded ? 'recorded' : 'moved', cursor: h.cursor, ops: h.opCount });
    setShares(maskShares(h.mask));
    setTick((n) => n + 1);
  }, []);

  const load = useCallback(async () => {
    const gen = ++loadGen.current;
    setStatus('loading');
    setError(null);
    setConfirm(null);
    try {
      const open = await refineOpen(item.path, OPEN_EDGE);
      const { proxyW: pw, proxyH: ph } = open;
      const picture = await decodeRgba(open.image, pw, ph);
      const start = open.base ? redChannel(await decodeRgba(open.base, pw, ph)) : new Uint8Array(pw * ph).fill(255);
      const k = pw / open.width;
      const doc = open.stale ? null : open.ops;
      const history = replayMask(pw, ph, start, doc?.ops ?? [], doc?.cursor ?? 0, k);
      if (gen !== loadGen.current) return;
      history.onDirty = (x0, y0, x1, y1) => scheduler.current?.add(x0, y0, x1, y1);
      const l: Loaded = { open, history, picture, buffer: new ImageData(pw, ph), k, hasStart: open.base !== null };
      scheduler.current?.cancel();
      loadedRef.current = l;
      setLoaded(l);
      dispatchTokens({ type: 'loaded', cursor: history.cursor, ops: history.opCount });
      setView({ z: 1, panX: 0, panY: 0 });
      setShares(maskShares(history.mask));
      if (!l.hasStart) setTool((tl) => (tl === 'revert' ? 'erase' : tl));
      if (firstLoad.current && initialSizePct !== undefined) setSize(sizeFromSlider(initialSizePct, maxBrushSize(pw, ph)));
      firstLoad.current = false;
      setStatus('ready');
    } catch (err) {
      if (gen !== loadGen.current) return;
      setStatus('error');
      setError(errorText(err));
    }
  }, [item.path, initialSizePct]);

  useEffect(() => {
    void load();
    const sched = scheduler.current;
    return () => {
      loadGen.current++;
      sched?.cancel();
      loadedRef.current = null;
    };
  }, [load]);

  useEffect(() => dialogRef.current?.focus(), []);

  // A full repaint after loading, when the view changes and when the canvas gets its size.
  useEffect(() => {
    if (ready) repaintAll();
  }, [ready, loaded, viewMode, repaintAll]);

  // The stage's size decides the fit scale.
  useEffect(() => {
    const el = stageRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setStage({ w: el.clientWidth, h: el.clientHeight }));
    ro.observe(el);
    setStage({ w: el.clientWidth, h: el.clientHeight });
    return () => ro.disconnect();
  }, []);

  // --- actions -------------------------------------------------------------

  const canEdit = () => status === 'ready' && loadedRef.current !== null && busyRef.current === null;

  const undo = () => {
    const h = loadedRef.current?.history;
    if (!canEdit() || !h || !h.undo()) return;
    refreshAfterChange(h, false);
  };
  const redo = () => {
    const h = loadedRef.current?.history;
    if (!canEdit() || !h || !h.redo()) return;
    refreshAfterChange(h, false);
  };
  const resetMask = () => {
    const h = loadedRef.current?.history;
    if (!canEdit() || !h || h.stroking) return;
    if (h.reset()) refreshAfterChange(h, true);
  };

  const save = async (): Promise<boolean> => {
    const l = loadedRef.current;
    if (busyRef.current !== null || status !== 'ready' || !l) return false;
    setBusy('saving');
    setMessage(null);
    const sent = tokensRef.current.current;
    const ops = l.history.ops().map((op) => opToFull(op, l.k));
    try {
      const stats = await refineCommit(item.path, ops, l.history.cursor);
      dispatchTokens({ type: 'saved', sent, cursor: l.history.cursor, ops: l.history.opCount });
      setMessage({
        kind: 'info',
        text: `${t('ed.savedOk')} · ${t('ed.hint', { rem: stats.removedPct.toFixed(1), kept: stats.keptPct.toFixed(1) })}`,
      });
      onSaved();
      return true;
    } catch (err) {
      setMessage({ kind: 'error', text: t('ed.saveFailed', { e: errorText(err) }) });
      return false;
    } finally {
      setBusy(null);
    }
  };

  const applyAndClose = async () => {
    if (busyRef.current !== null || status !== 'ready') return;
    if (!isDirty(tokensRef.current)) {
      onClose();
      return;
    }
    if (await save()) onClose();
  };

  const requestClose = () => {
    if (busyRef.current !== null) return;
    if (isDirty(tokensRef.current)) setConfirm('discard');
    else onClose();
  };

  const runImport = async () => {
    if (busyRef.current !== null) return;
    setConfirm(null);
    const maskPath = await openDialog({ title: t('ref.importTitle'), filters: [{ name: 'PNG', extensions: ['png'] }] });
    if (!maskPath) return;
    setBusy('importing');
    try {
      const stats = await refineImportMask(item.path, maskPath);
      onSaved();
      setBusy(null);
      await load();
      setMessage({ kind: 'info', text: t('ref.imported', { rem: stats.removedPct.toFixed(1), kept: stats.keptPct.toFixed(1) }) });
    } catch (err) {
      setBusy(null);
      setMessage({ kind: 'error', text: t('ref.failed', { e: errorText(err) }) });
    }
  };

  const requestImport = () => {
    if (busyRef.current !== null || status !== 'ready') return;
    if (isDirty(tokensRef.current)) setConfirm('import');
    else void runImport();
  };

  const zoomBy = (factor: number, cx = 0, cy = 0) => setView((v) => zoomAbout(v, v.z * factor, cx, cy));
  const fit = () => setView({ z: 1, panX: 0, panY: 0 });
  const oneToOne = () => setView({ z: clampZoom(1 / F), panX: 0, panY: 0 });

  // --- keyboard ------------------------------------------------------------

  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keyHandler.current = (e: KeyboardEvent) => {
    if (isTypingTarget(e.target)) return;
    const action = keyAction(e);
    if (!action) return;
    const mod = e.metaKey || e.ctrlKey;
    if (mod || action === 'pan' || action === 'escape') e.preventDefault();
    switch (action) {
      case 'undo':
        return undo();
      case 'redo':
        return redo();
      case 'save':
        return void save();
      case 'erase':
      case 'restore':
        return setTool(action);
      case 'revert':
        if (loadedRef.current?.hasStart) setTool('revert');
        return;
      case 'smaller':
        return setSize((s) => shrinkSize(s));
      case 'larger':
        return setSize((s) => growSize(s, maxSize));
      case 'before':
        return setBHeld(true);
      case 'fit':
        return fit();
      case 'oneToOne':
        return oneToOne();
      case 'pan':
        return setSpaceHeld(true);
      case 'escape':
        if (confirm) setConfirm(null);
        else requestClose();
        return;
    }
  };

  // Key presses come through the page's layer stack, so nothing behind the editor sees them.
  const onLayerKey = useCallback((e: KeyboardEvent) => keyHandler.current(e), []);
  useKeyLayer(true, onLayerKey);

  useEffect(() => {
    const up = (e: KeyboardEvent) => {
      const action = keyAction({ ...e, key: e.key, code: e.code, metaKey: false, ctrlKey: false, shiftKey: false });
      if (action === 'before') setBHeld(false);
      if (action === 'pan') setSpaceHeld(false);
    };
    const blur = () => {
      setBHeld(false);
      setSpaceHeld(false);
    };
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keyup', up);
      window.removeEventListener('blur', blur);
    };
  }, []);

  /** Tab and Shift+Tab cycle through the editor's own controls. */
  const trapTab = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Tab') return;
    const focusable = [...e.currentTarget.querySelectorAll<HTMLElement>('button:not([disabled]), input:not([disabled])')];
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || active === e.currentTarget)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  };

  // --- pointer and wheel -----------------------------------------------------

  const toProxy = (clientX: number, clientY: number): { x: number; y: number } | null => {
    const canvas = canvasRef.current;
    const l = loadedRef.current;
    if (!canvas || !l) return null;
    const rect = canvas.getBoundingClientRect();
    if (!(rect.width > 0) || !(rect.height > 0)) return null;
    return {
      x: ((clientX - rect.left) * l.open.proxyW) / rect.width,
      y: ((clientY - rect.top) * l.open.proxyH) / rect.height,
    };
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (status !== 'ready' || busyRef.current !== null || confirm !== null) return;
    const h = loadedRef.current?.history;
    if (!h) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    if (spaceHeld || e.button === 1 || e.button === 2) {
      panRef.current = { x: e.clientX, y: e.clientY, panX: view.panX, panY: view.panY };
      setPanning(true);
      return;
    }
    if (e.button !== 0 || h.stroking) return;
    const p = toProxy(e.clientX, e.clientY);
    if (!p) return;
    h.beginStroke({ mode: tool, size, softness: softness / 100 });
    strokingRef.current = true;
    h.strokeTo(p.x, p.y);
  };

  const moveRing = (e: ReactPointerEvent<HTMLDivElement>) => {
    const ring = ringRef.current;
    const stageEl = stageRef.current;
    const canvas = canvasRef.current;
    if (!ring || !stageEl || !canvas || proxyW === 0) return;
    const s = stageEl.getBoundingClientRect();
    const d = Math.max(2, (size * canvas.getBoundingClientRect().width) / proxyW);
    ring.style.width = `${d}px`;
    ring.style.height = `${d}px`;
    ring.style.transform = `translate(${e.clientX - s.left - d / 2}px, ${e.clientY - s.top - d / 2}px)`;
    ring.style.visibility = 'visible';
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    moveRing(e);
    const pan = panRef.current;
    if (pan) {
      setView((v) => ({ ...v, panX: pan.panX + e.clientX - pan.x, panY: pan.panY + e.clientY - pan.y }));
      return;
    }
    const h = loadedRef.current?.history;
    if (!strokingRef.current || !h?.stroking) return;
    const native = e.nativeEvent;
    const coalesced = typeof native.getCoalescedEvents === 'function' ? native.getCoalescedEvents() : [];
    const points = coalesced.length > 0 ? coalesced : [native];
    for (const pe of points) {
      const p = toProxy(pe.clientX, pe.clientY);
      if (p) h.strokeTo(p.x, p.y);
    }
  };

  const onPointerEnd = () => {
    if (panRef.current) {
      panRef.current = null;
      setPanning(false);
    }
    const h = loadedRef.current?.history;
    if (!strokingRef.current || !h?.stroking) return;
    strokingRef.current = false;
    if (h.endStroke()) refreshAfterChange(h, true);
  };

  useEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) {
        const r = el.getBoundingClientRect();
        const cx = e.clientX - (r.left + r.width / 2);
        const cy = e.clientY - (r.top + r.height / 2);
        setView((v) => zoomAbout(v, v.z * Math.exp(-e.deltaY * 0.01), cx, cy));
      } else {
        setView((v) => ({ ...v, panX: v.panX - e.deltaX, panY: v.panY - e.deltaY }));
      }
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, []);

  // --- screen ----------------------------------------------------------------

  const open = loaded?.open;
  const blocked = !ready || busy !== null;
  const h = loaded?.history;
  const stageCursor = spaceHeld || panning ? 'grab' : ready ? 'none' : 'default';
  const bgClass = background === 'checker' ? 'ws-checker' : background === 'white' ? 'me-bg-white' : 'me-bg-black';
  const displayScale = view.z * F;

  return (
    <div className="me" role="dialog" aria-modal="true" aria-label={t('ed.title')} tabIndex={-1} ref={dialogRef} onKeyDown={trapTab}>
      <header className="me-head">
        <strong className="me-title">{t('ed.title')}</strong>
        <span className="me-file" title={item.path}>
          {item.name || fileNameOf(item.path)}
        </span>
        {open && (
          <span className="me-dims">
            {open.width}×{open.height}
          </span>
        )}
        {dirty && <span className="me-unsaved">● {t('ed.unsaved')}</span>}
        <span className="me-spacer" />
        <button type="button" disabled={blocked} onClick={requestImport}>
          {t('ed.import')}
        </button>
        <button type="button" disabled={blocked || !dirty} onClick={() => void save()}>
          {t('ed.save')}
        </button>
        <button type="button" className="primary" disabled={blocked} onClick={() => void applyAndClose()}>
          {t('ed.apply')}
        </button>
        <button type="button" disabled={busy !== null} onClick={requestClose}>
          {t('ed.cancel')}
        </button>
      </header>

      {confirm && (
        <div className="me-confirm" role="alertdialog" aria-label={t(confirm === 'discard' ? 'ed.discardAsk' : 'ed.importAsk')}>
          <span>{t(confirm === 'discard' ? 'ed.discardAsk' : 'ed.importAsk')}</span>
          <button type="button" onClick={() => setConfirm(null)}>
            {t('ed.keep')}
          </button>
          {confirm === 'discard' ? (
            <button type="button" className="danger" onClick={onClose}>
              {t('ed.discard')}
            </button>
          ) : (
            <button type="button" className="primary" onClick={() => void runImport()}>
              {t('ed.importGo')}
            </button>
          )}
        </div>
      )}
      {message && (
        <div className={`me-message ${message.kind === 'error' ? 'me-error' : 'me-info'}`} role={message.kind === 'error' ? 'alert' : 'status'}>
          {message.text}
        </div>
      )}

      <div className="me-body">
        <aside className="me-panel">
          <h4>{t('ed.tools')}</h4>
          <div className="me-choice" role="radiogroup" aria-label={t('ed.tools')}>
            <ToolButton id="erase" label={t('ed.erase')} tip={t('ed.tipErase')} tool={tool} setTool={setTool} />
            <ToolButton id="restore" label={t('ed.restore')} tip={t('ed.tipRestore')} tool={tool} setTool={setTool} />
            {loaded?.hasStart && <ToolButton id="revert" label={t('ed.revert')} tip={t('ed.tipRevert')} tool={tool} setTool={setTool} />}
          </div>
          <label className="me-slider">
            <span>
              {t('ed.size')} <b>{size}px</b>
            </span>
            <input
              type="range"
              min={0}
              max={100}
              value={sliderFromSize(size, maxSize)}
              aria-label={t('ed.size')}
              onChange={(e) => setSize(sizeFromSlider(Number(e.target.value), maxSize))}
            />
          </label>
          <label className="me-slider">
            <span>
              {t('ed.soft')} <b>{softness}%</b>
            </span>
            <input type="range" min={0} max={100} value={softness} aria-label={t('ed.soft')} onChange={(e) => setSoftness(Number(e.target.value))} />
          </label>

          <h4>{t('ed.history')}</h4>
          <div className="me-row">
            <button type="button" title={keyLabels.undo} disabled={blocked || !h?.canUndo} onClick={undo}>
              {t('ed.undo')}
            </button>
            <button type="button" title={keyLabels.redo} disabled={blocked || !h?.canRedo} onClick={redo}>
              {t('ed.redo')}
            </button>
            <button type="button" title={t('ed.resetTip')} disabled={blocked} onClick={resetMask}>
              {t('ed.reset')}
            </button>
          </div>

          <h4>{t('ed.view')}</h4>
          <div className="me-choice">
            <button type="button" aria-pressed={!beforeOn} onClick={() => setBeforeOn(false)}>
              {t('ed.after')}
            </button>
            <button type="button" aria-pressed={beforeOn} title={t('ed.holdB')} onClick={() => setBeforeOn(true)}>
              {t('ed.before')}
            </button>
          </div>

          <h4>{t('ed.background')}</h4>
          <div className="me-choice me-wrap">
            {(
              [
                ['checker', 'ed.bgChecker'],
                ['white', 'ed.bgWhite'],
                ['black', 'ed.bgBlack'],
                ['overlay', 'ed.bgOverlay'],
                ['mask', 'ed.bgMask'],
              ] as const
            ).map(([id, key]) => (
              <button key={id} type="button" aria-pressed={background === id} onClick={() => setBackground(id)}>
                {t(key)}
              </button>
            ))}
          </div>

          <div className="me-bottom">
            <h4>{t('ed.zoom')}</h4>
            <div className="me-row">
              <button type="button" aria-label={t('ed.zoomOut')} title={t('ed.zoomOut')} onClick={() => zoomBy(1 / 1.25)}>
                −
              </button>
              <span className="me-zoom">{Math.round(displayScale * 100)}%</span>
              <button type="button" aria-label={t('ed.zoomIn')} title={t('ed.zoomIn')} onClick={() => zoomBy(1.25)}>
                +
              </button>
              <button type="button" title="0" onClick={fit}>
                {t('ed.fit')}
              </button>
              <button type="button" title="1" onClick={oneToOne}>
                1:1
              </button>
            </div>
            {ready && <p className="me-hint">{t('ed.hint', { rem: shares.removed.toFixed(1), kept: shares.kept.toFixed(1) })}</p>}
            {open &&
              (open.proxyW === open.width && open.proxyH === open.height ? (
                <p className="me-hint">{t('ed.fullNote', { w: open.width, h: open.height })}</p>
              ) : (
                <p className="me-hint">{t('ed.proxyNote', { pw: open.proxyW, ph: open.proxyH, w: open.width, h: open.height })}</p>
              ))}
            {open?.stale && <p className="me-hint me-warn">{t('ed.staleNote')}</p>}
          </div>
        </aside>

        <div
          className="me-stage"
          ref={stageRef}
          style={{ cursor: stageCursor }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerEnd}
          onPointerCancel={onPointerEnd}
          onPointerLeave={() => ringRef.current && (ringRef.current.style.visibility = 'hidden')}
          onContextMenu={(e) => e.preventDefault()}
          onMouseDown={(e) => e.button === 1 && e.preventDefault()} // no auto-scroll on a middle-button pan
          data-testid="mask-stage"
        >
          {status === 'loading' && (
            <div className="me-center">
              <span className="ws-spinner" aria-hidden="true" /> {t('ed.loading')}
            </div>
          )}
          {status === 'error' && <div className="me-center me-error">{t('ed.openFailed', { e: error ?? '' })}</div>}
          {open && (
            <div
              className={`me-canvas-wrap ${background === 'overlay' || background === 'mask' ? 'me-bg-black' : bgClass}`}
              style={{
                width: open.proxyW * F,
                height: open.proxyH * F,
                transform: `translate(-50%, -50%) translate(${view.panX}px, ${view.panY}px) scale(${view.z})`,
                visibility: status === 'ready' ? 'visible' : 'hidden',
              }}
            >
              <canvas
                ref={canvasRef}
                width={open.proxyW}
                height={open.proxyH}
                className="me-canvas"
                style={{ imageRendering: displayScale >= 2.5 ? 'pixelated' : 'auto' }}
              />
            </div>
          )}
          <div className="me-ring" ref={ringRef} aria-hidden="true" style={{ visibility: 'hidden' }} />
          {busy && (
            <div className="me-veil" role="status">
              <span className="ws-spinner" aria-hidden="true" /> {busy === 'saving' ? t('ed.saving') : t('ref.working')}
            </div>
          )}
        </div>
      </div>

      <footer className="me-foot">{t('ed.keys')}</footer>
    </div>
  );
}

function ToolButton(props: { id: BrushMode; label: string; tip: string; tool: BrushMode; setTool: (t: BrushMode) => void }) {
  const { id, label, tip, tool, setTool } = props;
  return (
    <button type="button" role="radio" aria-checked={tool === id} title={tip} onClick={() => setTool(id)}>
      {label}
    </button>
  );
}
