// The upper panel of the workspace: the active picture as it is, as the export
// will write it, both split by a slider, or with and without Enhance. Hosts
// the crop frame editor on the original and the watermark box editor on the
// output, and writes what they produce into the edit options.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Translate } from '../i18n';
import type { EditOptions, EditPreviewResult, ResizeOptions, ScannedImage } from '../shell/types';
import { cropRectFractions } from '../options';
import { formatBytes, formatDims } from '../format';
import { CropFrameEditor } from '../editors/CropFrameEditor';
import { WatermarkBoxEditor, type Centre } from '../editors/WatermarkBoxEditor';
import type { Frame } from '../editors/cropFrame';
import type { WmBox } from '../editors/watermarkBox';
import { followPointer } from '../workspace/followPointer';
import { useOriginalPreview } from './hooks/useOriginalPreview';
import { useOutputPreviews } from './hooks/useOutputPreviews';
import { usePanMode } from './hooks/usePanMode';
import { useZoomPan } from './hooks/useZoomPan';
import { FAST_REFRESH_MS, fitBox, sizeChange, toolSwitches, viewAfterSwitch, type PreviewView } from './previewLogic';
import '../workspace/workspace.css';
import './preview.css';

export interface PreviewPaneProps {
  item: ScannedImage | null;
  options: ResizeOptions;
  edit: EditOptions;
  setEdit(next: EditOptions): void;
  optionsValid: boolean;
  /** raised by the root whenever a mask was saved or changed */
  refineVersion: number;
  t: Translate;
}

/** The mark's box when every member is a finite number (non-finite ones arrive as null). */
function validWmBox(r: EditPreviewResult | null): WmBox | null {
  const b = r?.wmBox;
  if (!b || b.length !== 4 || !b.every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  return b as unknown as WmBox;
}

function refineNoteKey(note: string): string {
  if (note === 'refine-missing') return 'pv.refineMissing';
  if (note === 'refine-stale') return 'pv.refineStale';
  return 'pv.refineInvalid';
}

export function PreviewPane(props: PreviewPaneProps) {
  const { item, t } = props;
  if (!item) {
    return (
      <section className="preview is-empty">
        <p className="pv-pick">{t('pv.pick')}</p>
      </section>
    );
  }
  return <PreviewOf {...props} item={item} />;
}

function PreviewOf({ item, options, edit, setEdit, optionsValid, refineVersion, t }: PreviewPaneProps & { item: ScannedImage }) {
  const [view, setView] = useState<PreviewView>('original');
  const [split, setSplit] = useState(50);
  const [stage, setStage] = useState({ w: 0, h: 0 });
  const stageRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);
  const fastUntil = useRef(0);
  const editRef = useRef(edit);
  editRef.current = edit;

  // Switching a tool on or off moves the view where that tool is seen.
  const switches = toolSwitches(edit);
  const [lastSwitches, setLastSwitches] = useState(switches);
  if (Object.keys(switches).some((k) => switches[k as keyof typeof switches] !== lastSwitches[k as keyof typeof switches])) {
    setLastSwitches(switches);
    setView(viewAfterSwitch(view, lastSwitches, switches));
  }

  const original = useOriginalPreview(item.path);
  const { output, enhanceOff } = useOutputPreviews({
    path: item.path,
    options,
    edit,
    valid: optionsValid,
    refineVersion,
    view,
    fastRefresh: Date.now() < fastUntil.current,
  });
  const zp = useZoomPan(stageRef, item.path);
  const panMode = usePanMode(edit.crop.enabled);
  const [altHeld, setAltHeld] = useState(false);

  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const measure = () => setStage({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useEffect(() => {
    const track = (e: KeyboardEvent) => setAltHeld(e.altKey);
    const clear = () => setAltHeld(false);
    window.addEventListener('keydown', track);
    window.addEventListener('keyup', track);
    window.addEventListener('blur', clear);
    return () => {
      window.removeEventListener('keydown', track);
      window.removeEventListener('keyup', track);
      window.removeEventListener('blur', clear);
    };
  }, []);

  const enhanceOn = edit.enhance.enabled;
  const shownView: PreviewView = view === 'enhance' && !enhanceOn ? 'output' : view;
  const out = output.result;
  const W = item.width;
  const H = item.height;

  const cropShown = edit.crop.enabled && shownView === 'original' && original.result !== null && W > 0 && H > 0;
  const wmBox = validWmBox(out);
  const wmShown =
    shownView === 'output' &&
    edit.watermark.enabled &&
    edit.watermark.mode !== 'tiled' &&
    optionsValid &&
    !output.stale &&
    wmBox !== null &&
    out !== null &&
    out.outWidth > 0 &&
    out.outHeight > 0;
  const canPan = zp.zoom > 1 && (!cropShown || panMode || altHeld);

  const onFrame = (frame: Frame) => {
    const e = editRef.current;
    setEdit({ ...e, crop: { ...e.crop, rect: cropRectFractions(frame, W, H) } });
  };
  const onCentre = (c: Centre | null) => {
    const e = editRef.current;
    fastUntil.current = Date.now() + FAST_REFRESH_MS;
    setEdit({ ...e, watermark: { ...e.watermark, place: { ...e.watermark.place, custom: c } } });
  };

  const onStageDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (!canPan || e.button !== 0) return;
    let lx = e.clientX;
    let ly = e.clientY;
    followPointer(e.currentTarget, e.pointerId, (ev) => {
      zp.panBy(ev.clientX - lx, ev.clientY - ly);
      lx = ev.clientX;
      ly = ev.clientY;
    });
  };

  const onSplitDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    followPointer(e.currentTarget, e.pointerId, (ev) => {
      const r = canvasRef.current!.getBoundingClientRect();
      setSplit(Math.min(100, Math.max(0, ((ev.clientX - r.left) / r.width) * 100)));
    });
  };

  const img = (src: string, cls = '') => <img className={`pv-layer ${cls}`} src={src} alt="" draggable={false} />;
  const clipped = (src: string) => (
    <div className="pv-layer pv-upper" style={{ clipPath: `inset(0 ${100 - split}% 0 0)` }}>
      {img(src)}
    </div>
  );
  const splitLine = (
    <div className="pv-split" style={{ left: `${split}%`, ['--inv-zoom' as string]: String(1 / zp.zoom) }} onPointerDown={onSplitDown}>
      <span className="pv-knob">⇆</span>
    </div>
  );
  // The tags stay at the stage's corners at every zoom.
  let tags: [string, string] | null = null;

  let layers: React.ReactNode = null;
  if (shownView === 'original') {
    if (original.result) {
      layers = (
        <>
          {img(original.result.dataUrl)}
          {cropShown && (
            <CropFrameEditor
              box={fitBox(W, H, stage.w, stage.h)}
              W={W}
              H={H}
              crop={edit.crop}
              zoom={zp.zoom}
              panMode={panMode}
              t={t}
              onFrame={onFrame}
            />
          )}
        </>
      );
    }
  } else if (shownView === 'output') {
    if (optionsValid && out) {
      layers = (
        <>
          {img(out.dataUrl, output.stale ? 'is-stale' : '')}
          {wmShown && (
            <WatermarkBoxEditor
              box={fitBox(out.outWidth, out.outHeight, stage.w, stage.h)}
              wmBox={wmBox!}
              frameW={out.outWidth}
              frameH={out.outHeight}
              watermark={edit.watermark}
              zoom={zp.zoom}
              t={t}
              onCentre={onCentre}
            />
          )}
        </>
      );
    }
  } else if (shownView === 'compare') {
    if (optionsValid && out && original.result) {
      layers = (
        <>
          {img(out.dataUrl, output.stale ? 'is-stale' : '')}
          {clipped(original.result.dataUrl)}
          {splitLine}
        </>
      );
      tags = [t('pv.before'), t('pv.after')];
    }
  } else if (optionsValid && out && enhanceOff) {
    layers = (
      <>
        {img(out.dataUrl, output.stale ? 'is-stale' : '')}
        {clipped(enhanceOff.dataUrl)}
        {splitLine}
      </>
    );
    tags = [t('pv.enhBefore'), t('pv.enhAfter')];
  }

  const showsOriginal = shownView === 'original' || shownView === 'compare';
  const showsOutput = shownView !== 'original';
  const loading =
    (showsOriginal && original.status === 'loading' && !original.result) ||
    (showsOutput && optionsValid && output.status === 'loading' && !out);

  const notes: string[] = [];
  if (showsOutput && optionsValid && out && !output.stale) {
    if (edit.refine.enabled && out.refineNote) notes.push(t(refineNoteKey(out.refineNote)));
    if (edit.autocenter.enabled && out.autocenterNote)
      notes.push(t(out.autocenterNote === 'ac-no-object' ? 'pv.acNoObject' : 'pv.acWhole'));
  }

  const views: PreviewView[] = enhanceOn ? ['original', 'output', 'compare', 'enhance'] : ['original', 'output', 'compare'];
  const viewLabel: Record<PreviewView, string> = {
    original: t('pv.original'),
    output: t('pv.output'),
    compare: t('pv.compare'),
    enhance: t('pv.enhance'),
  };

  return (
    <section className="preview">
      <div className="pv-bar">
        <div className="ws-seg" role="tablist">
          {views.map((v) => (
            <button key={v} type="button" role="tab" aria-selected={shownView === v} onClick={() => setView(v)}>
              {viewLabel[v]}
            </button>
          ))}
        </div>
        <SizeLine item={item} view={shownView} valid={optionsValid} output={out} stale={output.stale} t={t} />
        {edit.watermark.enabled && shownView === 'original' && (
          <button type="button" className="pv-jump" onClick={() => setView('output')}>
            {t(edit.watermark.mode === 'tiled' ? 'wm.showOutputTiled' : 'wm.showOutput')}
          </button>
        )}
        {edit.crop.enabled && shownView !== 'original' && (
          <button type="button" className="pv-jump" onClick={() => setView('original')}>
            {t('crop.editFrame')}
          </button>
        )}
        <div className="pv-zoom">
          <button type="button" title={t('pv.zoomOut')} aria-label={t('pv.zoomOut')} onClick={zp.zoomOut}>
            −
          </button>
          <span className="pv-zoom-pct">{Math.round(zp.zoom * 100)}%</span>
          <button type="button" title={t('pv.zoomIn')} aria-label={t('pv.zoomIn')} onClick={zp.zoomIn}>
            +
          </button>
          <button type="button" onClick={zp.fit}>
            {t('pv.fit')}
          </button>
        </div>
      </div>
      <div
        ref={stageRef}
        className={`pv-stage ws-checker${canPan ? ' can-pan' : ''}`}
        onPointerDown={onStageDown}
        onDoubleClick={zp.fit}
      >
        <div
          ref={canvasRef}
          className="pv-canvas"
          style={{ transform: `translate(${zp.pan.x}px, ${zp.pan.y}px) scale(${zp.zoom})` }}
        >
          {layers}
        </div>
        {tags && (
          <>
            <span className="pv-tag is-left">{tags[0]}</span>
            <span className="pv-tag is-right">{tags[1]}</span>
          </>
        )}
        {loading && (
          <div className="pv-overlay">
            <span className="ws-spinner" /> {t('pv.loading')}
          </div>
        )}
        {showsOriginal && original.status === 'error' && <div className="pv-overlay is-error">{t('pv.error')}</div>}
        {showsOutput && !optionsValid && <div className="pv-overlay is-error">{t('rs.invalid')}</div>}
        {notes.length > 0 && (
          <div className="pv-notes">
            {notes.map((n) => (
              <div key={n} className="pv-note" role="status">
                {n}
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

interface SizeLineProps {
  item: ScannedImage;
  view: PreviewView;
  valid: boolean;
  output: EditPreviewResult | null;
  stale: boolean;
  t: Translate;
}

/** "Original: W × H · bytes", then the output's size and file facts outside the original view. */
export function SizeLine({ item, view, valid, output, stale, t }: SizeLineProps) {
  const parts: React.ReactNode[] = [
    <span key="o">
      {t('pv.originalSize')}: <b>{formatDims(item.width, item.height)}</b> · {formatBytes(item.sizeBytes)}
    </span>,
  ];
  if (view !== 'original') {
    // A failed request leaves an older picture up; its figures would read as the new settings' result.
    const dims = !valid || stale ? '–' : output ? formatDims(output.outWidth, output.outHeight) : '…';
    parts.push(
      <span key="out">
        {t('pv.outputSize')}: <b>{dims}</b>
      </span>,
    );
    if (valid && output && !stale) {
      const change = sizeChange(output.encodedBytes, item.sizeBytes);
      parts.push(
        <span key="file" className={output.targetMissed ? 'is-warn' : undefined}>
          {t('pv.fileSize')}: <b>{formatBytes(output.encodedBytes)}</b>
          {change && ` (${change.sign}${change.pct}%)`}
          {output.qualityUsed !== null && ` · ${t('pv.quality', { q: output.qualityUsed })}`}
          {output.targetMissed && ` · ${t('pv.targetMissed')}`}
        </span>,
      );
    }
  }
  return <div className="pv-size">{parts.flatMap((p, i) => (i === 0 ? [p] : [<span key={`s${i}`}> · </span>, p]))}</div>;
}
