// The inspector section "Remove Person Background": runs the AI job for the
// active picture or the whole scope, opens the mask editor, imports or deletes
// a mask, and holds the refine output options.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { fileNameOf, hexToRgb, rgbToHex } from '../format';
import type { Translate } from '../i18n';
import { InspectorSection } from '../inspector/InspectorSection';
import { InspectorSubsection } from '../inspector/InspectorSubsection';
import { refineClear, refineImportMask } from '../shell/commands';
import { openDialog } from '../shell/dialog';
import type { EditOptions, FormatChoice, RefineOptions } from '../shell/types';
import { aiJobStore as pageStore, useAiJob, type AiJobState, type AiJobStore } from './aiJobStore';
import { countMissing, refineSummary } from './refineSummary';
import './ai.css';

export interface RefineItem {
  path: string;
  name: string;
}

export interface RefinePanelProps {
  edit: EditOptions;
  setEdit: (next: EditOptions) => void;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  t: Translate;
  activeItem: RefineItem | null;
  /** path → has a saved mask, for the scope and the active item; null while unknown */
  has: Record<string, boolean> | null;
  scopePaths: string[];
  format: FormatChoice;
  /** opens the mask editor on the active item with a brush and a size position 0..100 */
  onEdit: (tool: 'erase' | 'restore', sizePct: number) => void;
  /** masks changed: the root asks for the mask flags again and refreshes the previews */
  onChanged: () => void;
  /** the AI job store; the page's own unless a test passes another */
  store?: AiJobStore;
}

type Confirm = 'one' | 'all' | 'reset' | null;
interface Message {
  kind: 'info' | 'error';
  text: string;
}

function errorText(err: unknown): string {
  return typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
}

export function RefinePanel(props: RefinePanelProps) {
  const { edit, setEdit, open, onOpenChange, t, activeItem, has, scopePaths, format, onEdit, onChanged } = props;
  const aiJobStore = props.store ?? pageStore;
  const ai = useAiJob(aiJobStore);
  const refine = edit.refine;
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [brushPos, setBrushPos] = useState(45);
  const [outOpen, setOutOpen] = useState(false);
  const busyRef = useRef(false);

  const setRefine = (patch: Partial<RefineOptions>) => setEdit({ ...edit, refine: { ...refine, ...patch } });

  useEffect(() => aiJobStore.ensureEvents(), [aiJobStore]);

  // Every new AI mask refreshes the mask flags and the previews while the job
  // runs, and masks finished while the panel was away do so when it is back.
  useEffect(() => {
    if (aiJobStore.takeMasksChange(ai.masksVersion)) onChanged();
  }, [aiJobStore, ai.masksVersion, onChanged]);

  // A job that made masks switches refine on (also when the panel comes back).
  useEffect(() => {
    if (ai.lastDone && ai.lastDone.done > 0 && !refine.enabled) setRefine({ enabled: true });
    // Only the job's end and the panel's appearance count, not every edit.
  }, [ai.lastDone]);

  const activePath = activeItem?.path ?? null;
  useEffect(() => {
    setMessage(null);
    setConfirm(null);
  }, [activePath]);

  const activeHas = activePath !== null && has !== null && has[activePath] === true;
  const missing = countMissing(scopePaths, has);
  const summary = refineSummary(t, refine.enabled, missing, activeHas);

  const aiShown = ai.status !== null && ai.status.engine !== 'none';
  const aiBlocked = busy || ai.running || !ai.status?.available;
  const toolsBlocked = !activeItem || busy || ai.running;

  const runOne = () => {
    if (!activePath) return;
    if (activeHas) {
      setConfirm('one');
      return;
    }
    setConfirm(null);
    aiJobStore.start([activePath], false);
  };
  const runAll = () => {
    const withMask = has ? scopePaths.filter((p) => has[p] === true).length : 0;
    if (withMask > 0) {
      setConfirm('all');
      return;
    }
    setConfirm(null);
    aiJobStore.start(scopePaths, false);
  };
  const startAll = (overwrite: boolean) => {
    setConfirm(null);
    aiJobStore.start(scopePaths, overwrite);
  };

  /** Import and deletion: one at a time, with a spinner and the failure as the message. */
  const withBusy = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setMessage(null);
    try {
      await work();
    } catch (err) {
      setMessage({ kind: 'error', text: t('ref.failed', { e: errorText(err) }) });
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const importMask = () =>
    withBusy(async () => {
      if (!activePath) return;
      const maskPath = await openDialog({ title: t('ref.importTitle'), filters: [{ name: 'PNG', extensions: ['png'] }] });
      if (!maskPath) return;
      const stats = await refineImportMask(activePath, maskPath);
      setMessage({ kind: 'info', text: t('ref.imported', { rem: stats.removedPct.toFixed(1), kept: stats.keptPct.toFixed(1) }) });
      onChanged();
    });

  const deleteMask = () => {
    setConfirm(null);
    return withBusy(async () => {
      if (!activePath) return;
      await refineClear(activePath);
      setMessage({ kind: 'info', text: t('ref.cleared') });
      onChanged();
    });
  };

  const brush = (tool: 'erase' | 'restore') => {
    setMessage(null);
    onEdit(tool, brushPos);
  };

  const showFill = !refine.transparent || format === 'jpeg';

  return (
    <InspectorSection
      icon="refine"
      title={t('ref.title')}
      summary={summary}
      toggle={{ checked: refine.enabled, onChange: (v) => setRefine({ enabled: v }) }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      <div className="rf-panel">
        <p className="rf-hint">{t('ref.safe')}</p>
        <div className="rf-item">
          {activeItem ? (
            <>
              <div className="rf-item-name" title={activeItem.path}>
                {activeItem.name}
              </div>
              <div className="rf-item-status">
                {has === null ? t('ref.statusChecking') : activeHas ? t('ref.statusHas') : t('ref.statusNone')}
              </div>
            </>
          ) : (
            <p className="rf-hint">{t('ref.pickFirst')}</p>
          )}
        </div>

        {aiShown && (
          <Step n={1} title={t('rm.step1')} badge={t('rm.badgeShort')}>
            <p className="rf-hint">{t('rm.personOnly')}</p>
            {!ai.status?.available && <p className="rf-note rf-warn">{t('rm.notReady')}</p>}
            <div className="rf-buttons rf-stack">
              <button type="button" className="primary" disabled={aiBlocked || !activeItem} onClick={runOne}>
                {t('rm.runOne')}
              </button>
              <button type="button" disabled={aiBlocked || scopePaths.length === 0} onClick={runAll}>
                {t('rm.runAll', { n: scopePaths.length })}
              </button>
            </div>
            {confirm === 'one' && (
              <Confirmation text={t('rm.askOne')}>
                <button type="button" className="danger" onClick={() => (setConfirm(null), activePath && aiJobStore.start([activePath], true))}>
                  {t('rm.replace')}
                </button>
                <button type="button" onClick={() => setConfirm(null)}>
                  {t('rm.keep')}
                </button>
              </Confirmation>
            )}
            {confirm === 'all' && (
              <Confirmation text={t('rm.askAll', { n: has ? scopePaths.filter((p) => has[p] === true).length : 0 })}>
                <button type="button" className="danger" onClick={() => startAll(true)}>
                  {t('rm.replaceAll')}
                </button>
                <button type="button" onClick={() => startAll(false)}>
                  {t('rm.onlyNew')}
                </button>
                <button type="button" onClick={() => setConfirm(null)}>
                  {t('rm.cancelAsk')}
                </button>
              </Confirmation>
            )}
            <JobDisplay ai={ai} t={t} onCancel={() => aiJobStore.cancel()} />
          </Step>
        )}

        <Step n={aiShown ? 2 : 1} title={t('rm.step2')}>
          <label className="rf-slider">
            <span>{t('rm.brush')}</span>
            <input
              type="range"
              min={0}
              max={100}
              value={brushPos}
              aria-label={t('rm.brush')}
              onChange={(e) => setBrushPos(Number(e.target.value))}
            />
          </label>
          <div className="rf-buttons rf-brushes">
            <button type="button" title={t('rm.eraseTip')} disabled={toolsBlocked} onClick={() => brush('erase')}>
              {t('rm.erase')}
            </button>
            <button type="button" title={t('rm.restoreTip')} disabled={toolsBlocked} onClick={() => brush('restore')}>
              {t('rm.restore')}
            </button>
          </div>
          <p className="rf-hint">{t('rm.editHint')}</p>
          <div className="rf-buttons">
            <button type="button" disabled={toolsBlocked || !activeHas} onClick={() => setConfirm('reset')}>
              {t('rm.reset')}
            </button>
            <button type="button" disabled={toolsBlocked} onClick={() => void importMask()}>
              {t('ref.import')}
            </button>
          </div>
          {confirm === 'reset' && (
            <Confirmation text={t('rm.askReset')}>
              <button type="button" className="danger" onClick={() => void deleteMask()}>
                {t('rm.resetYes')}
              </button>
              <button type="button" onClick={() => setConfirm(null)}>
                {t('rm.keep')}
              </button>
            </Confirmation>
          )}
          {busy && (
            <div className="rf-working" role="status">
              <span className="ws-spinner" aria-hidden="true" /> {t('ref.working')}
            </div>
          )}
          {message &&
            (message.kind === 'error' ? (
              <p className="rf-note rf-error" role="alert" title={message.text}>
                {t('rm.error')}
              </p>
            ) : (
              <p className="rf-note rf-ok" role="status">
                {message.text}
              </p>
            ))}
        </Step>

        <InspectorSubsection title={t('rm.outOpts')} open={outOpen} onOpenChange={setOutOpen}>
          <label className="rf-check">
            <input type="checkbox" checked={refine.transparent} onChange={(e) => setRefine({ transparent: e.target.checked })} />
            {t('ref.transparent')}
          </label>
          <label className="rf-check">
            <input
              type="checkbox"
              checked={refine.decontaminate}
              onChange={(e) => setRefine({ decontaminate: e.target.checked })}
            />
            {t('ref.decontam')}
          </label>
          <p className="rf-hint">{t('ref.decontamHint')}</p>
          {showFill && (
            <label className="rf-color">
              <span>{t('ref.bgColor')}</span>
              <input type="color" value={rgbToHex(refine.bg)} onChange={(e) => setRefine({ bg: hexToRgb(e.target.value) })} />
            </label>
          )}
          {refine.transparent && format === 'jpeg' && <p className="rf-hint">{t('ref.jpegNote')}</p>}
          {refine.transparent && format === 'source' && <p className="rf-hint">{t('ref.sameFormatNote')}</p>}
        </InspectorSubsection>

        {refine.enabled && missing > 0 && (
          <p className="rf-note rf-warn" role="note">
            {t('ref.warnMissing', { n: missing, m: scopePaths.length })}
          </p>
        )}
      </div>
    </InspectorSection>
  );
}

function Step({ n, title, badge, children }: { n: number; title: string; badge?: string; children: ReactNode }) {
  return (
    <section className="rf-step">
      <h4 className="rf-step-title">
        <span className="rf-step-n">{n}</span>
        {title}
        {badge && <span className="rf-badge">{badge}</span>}
      </h4>
      {children}
    </section>
  );
}

function Confirmation({ text, children }: { text: string; children: ReactNode }) {
  return (
    <div className="rf-confirm" role="alertdialog" aria-label={text}>
      <p>{text}</p>
      <div className="rf-buttons">{children}</div>
    </div>
  );
}

/** Progress while a job runs; afterwards its outcome. */
function JobDisplay({ ai, t, onCancel }: { ai: AiJobState; t: Translate; onCancel: () => void }) {
  if (ai.running) {
    return (
      <div className="rf-job">
        <progress max={Math.max(ai.total, 1)} value={ai.finished} />
        <div className="rf-job-line">
          {ai.loading
            ? t('rm.preparing')
            : t('rm.progress', { i: Math.max(ai.index, 1), n: ai.total, name: ai.currentPath ? fileNameOf(ai.currentPath) : '' })}
        </div>
        <button type="button" disabled={ai.cancelling || ai.jobId === null} onClick={onCancel}>
          {ai.cancelling ? t('ai.rm.cancelling') : t('ai.rm.cancel')}
        </button>
      </div>
    );
  }
  if (ai.error) {
    return (
      <p className="rf-note rf-error" role="alert" title={ai.error}>
        {t('rm.error')}
      </p>
    );
  }
  const last = ai.lastDone;
  if (!last) return null;
  let outcome: ReactNode;
  if (last.cancelled) {
    outcome = <p className="rf-note">{t('rm.cancelled', { n: last.done })}</p>;
  } else if (last.failed > 0) {
    const names = ai.failures.slice(0, 3).map((f) => fileNameOf(f.path)).join(', ');
    const tip = ai.failures.map((f) => `${fileNameOf(f.path)}: ${f.message}`).join('\n');
    outcome = (
      <p className="rf-note rf-error" title={tip}>
        {t('rm.partial', { done: last.done, failed: last.failed, names })}
      </p>
    );
  } else {
    outcome = <p className="rf-note rf-ok">{t('rm.success', { n: last.done })}</p>;
  }
  return (
    <div className="rf-job">
      {outcome}
      {ai.skippedAlpha > 0 && <p className="rf-hint">{t('ai.rm.alphaSkip', { n: ai.skippedAlpha })}</p>}
      {last.done > 0 && <p className="rf-hint">{t('rm.next')}</p>}
    </div>
  );
}
