// The root of the page: the views and their navigation, the stored settings,
// theme and language, importing pictures, the selection, the export job and
// the global error hooks. Every view gets its state and callbacks from here.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AiStudioView } from './ai/AiStudioView';
import { BugReportDialog } from './bugreport/BugReportDialog';
import { JobSheet } from './export/JobSheet';
import { useJobFeed } from './export/hooks/useJobFeed';
import { translatorFor, type Lang } from './i18n';
import { IMAGE_FILTER, importNotice, newItems, type Notice } from './import/merge';
import { JobsView } from './jobs/JobsView';
import { anyLayerOpen } from './layout/keyLayers';
import { Sidebar } from './layout/Sidebar';
import type { ViewId } from './layout/views';
import { WorkspaceView } from './layout/WorkspaceView';
import { Inspector } from './inspector/Inspector';
import { MaskEditor } from './maskEditor/MaskEditor';
import { PreviewPane } from './preview/PreviewPane';
import { applySize, resizeOptionsValid, type AccKey, type ReadyMadeSize } from './options';
import * as native from './shell/commands';
import { openDialog } from './shell/dialog';
import { onBatchDone, onBatchEvent, onDragDrop } from './shell/events';
import type { EditOptions, Rejected, ResizeOptions, ScannedImage } from './shell/types';
import { BatchJobTracker, isJobActive, type BatchJobState, type EventEffect } from './state/batchJob';
import { cancelExport, runExport } from './state/exportFlow';
import { JobFeed } from './state/jobFeed';
import { emptySelection, pick, removeSelected, type PickMods, type Selection } from './state/selection';
import { effectiveTheme, loadSettings, type ThemeSetting } from './state/settings';
import { StorageKeys, writeStored } from './state/storage';
import { UpdateBanner } from './update/UpdateBanner';
import { useUpdateController } from './update/UpdateController';
import { HelpView } from './views/help/HelpView';
import { PresetsView } from './views/presets/PresetsView';
import { SettingsView } from './views/settings/SettingsView';

/** A notice disappears after this long unless another replaced it. */
export const NOTICE_MS = 7000;
/** While a batch runs, the page redraws the job at most this often. */
export const JOB_REDRAW_MS = 120;

function errorText(err: unknown): string {
  return typeof err === 'string' ? err : err instanceof Error ? err.message : String(err);
}

/** Keeps `value` in local storage under `key` whenever it changes. */
function usePersist(key: string, value: unknown): void {
  useEffect(() => writeStored(key, value), [key, value]);
}

function useSystemDark(): boolean {
  const [query] = useState(() =>
    typeof window !== 'undefined' && typeof window.matchMedia === 'function'
      ? window.matchMedia('(prefers-color-scheme: dark)')
      : null,
  );
  const [dark, setDark] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return undefined;
    const onChange = (e: MediaQueryListEvent) => setDark(e.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [query]);
  return dark;
}

/** Window errors and unhandled rejections go to the application's log. */
function useErrorHooks(): void {
  useEffect(() => {
    const onError = (e: ErrorEvent) =>
      void native.logEvent('error', `window.error: ${e.message} @ ${e.filename}:${e.lineno}`);
    const onRejection = (e: PromiseRejectionEvent) =>
      void native.logEvent('error', `unhandledrejection: ${errorText(e.reason)}`);
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, []);
}

/** Shows `children` of the job as the last redraw published it: only this part of the page follows batch events. */
function WithJob({ feed, children }: { feed: JobFeed; children: (job: BatchJobState) => ReactNode }) {
  return <>{children(useJobFeed(feed))}</>;
}

/** Subscribes once; a subscription that completes after unmount is released at once. */
function useSubscription(subscribe: () => Promise<() => void>, onFail?: (err: unknown) => void): void {
  const subscribeRef = useRef(subscribe);
  const failRef = useRef(onFail);
  useEffect(() => {
    let live = true;
    let off: (() => void) | null = null;
    subscribeRef.current().then(
      (unsubscribe) => {
        if (live) off = unsubscribe;
        else unsubscribe();
      },
      (err) => failRef.current?.(err),
    );
    return () => {
      live = false;
      off?.();
    };
  }, []);
}

export function AppRoot() {
  const [initial] = useState(loadSettings);
  const [view, setView] = useState<ViewId>('workspace');
  const [tab, setTab] = useState<'edit' | 'export'>('edit');
  const [acc, setAccState] = useState(initial.acc);
  const [lang, setLang] = useState<Lang>(initial.lang);
  const [theme, setTheme] = useState<ThemeSetting>(initial.theme);
  const [workers, setWorkers] = useState<number | null>(initial.workers);
  const [options, setOptions] = useState<ResizeOptions>(initial.options);
  const [edit, setEdit] = useState<EditOptions>(initial.edit);
  const [outDir, setOutDir] = useState<string | null>(initial.outDir);

  const [items, setItems] = useState<ScannedImage[]>([]);
  // The list as it stands now, for imports whose replies arrive between renders.
  const itemsRef = useRef<ScannedImage[]>([]);
  const commitItems = useCallback((next: ScannedImage[]) => {
    itemsRef.current = next;
    setItems(next);
  }, []);
  const [sel, setSel] = useState<Selection>(emptySelection);
  const [rejected, setRejected] = useState<Rejected[]>([]);
  const [importing, setImporting] = useState(0);
  const [dropping, setDropping] = useState(false);
  const [notice, setNoticeState] = useState<Notice | null>(null);

  const [sheetOpen, setSheetOpen] = useState(false);
  const [bugOpen, setBugOpen] = useState(false);
  const [historyVersion, setHistoryVersion] = useState(0);
  const [refineVersion, setRefineVersion] = useState(0);
  const [maskRequest, setMaskRequest] = useState<{ path: string; tool: 'erase' | 'restore'; sizePct: number } | null>(null);
  const [maskFlags, setMaskFlags] = useState<Record<string, boolean> | null>(null);

  const tracker = useRef(new BatchJobTracker()).current;
  const [feed] = useState(() => new JobFeed(tracker));
  // The root follows the job's status only; the sheet and the jobs view read the rest themselves.
  const status = useJobFeed(feed, (j) => j.status);

  const t = useMemo(() => translatorFor(lang), [lang]);
  const upd = useUpdateController();
  const systemDark = useSystemDark();
  useErrorHooks();

  usePersist(StorageKeys.lang, lang);
  usePersist(StorageKeys.theme, theme);
  usePersist(StorageKeys.workers, workers);
  usePersist(StorageKeys.options, options);
  usePersist(StorageKeys.edit, edit);
  usePersist(StorageKeys.outDir, outDir);
  usePersist(StorageKeys.acc, acc);

  // Before the first paint, so a dark page never flashes light at start.
  useLayoutEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  useLayoutEffect(() => {
    document.documentElement.dataset.theme = effectiveTheme(theme, systemDark);
  }, [theme, systemDark]);

  useEffect(() => {
    native.testOutputDir().then(
      (dir) => typeof dir === 'string' && dir !== '' && setOutDir(dir),
      () => undefined,
    );
  }, []);

  // Notices: a new one replaces the old; each goes away after NOTICE_MS.
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showNotice = useCallback((next: Notice) => {
    setNoticeState(next);
    if (noticeTimer.current) clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => setNoticeState(null), NOTICE_MS);
  }, []);
  useEffect(() => () => void (noticeTimer.current && clearTimeout(noticeTimer.current)), []);

  // The job record changes in place; its readers get a snapshot at most every JOB_REDRAW_MS.
  const redrawTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const redrawNow = useCallback(() => {
    if (redrawTimer.current) clearTimeout(redrawTimer.current);
    redrawTimer.current = null;
    feed.publish();
  }, [feed]);
  const requestRedraw = useCallback(() => {
    if (redrawTimer.current) return;
    redrawTimer.current = setTimeout(redrawNow, JOB_REDRAW_MS);
  }, [redrawNow]);
  useEffect(() => () => void (redrawTimer.current && clearTimeout(redrawTimer.current)), []);

  const applyEffect = useCallback(
    (effect: EventEffect, immediate: boolean) => {
      if (effect.history) setHistoryVersion((v) => v + 1);
      if (effect.job) (immediate ? redrawNow : requestRedraw)();
    },
    [redrawNow, requestRedraw],
  );

  useSubscription(() => onBatchEvent((p) => applyEffect(tracker.onEvent(p), false)));
  useSubscription(() => onBatchDone((p) => applyEffect(tracker.onDone(p), true)));

  // Importing.
  const importPaths = useCallback(
    async (paths: string[]) => {
      if (paths.length === 0) return;
      setImporting((n) => n + 1);
      try {
        const reply = await native.scanPaths(paths, true);
        const list = itemsRef.current;
        const added = newItems(list, reply);
        if (added.length > 0) {
          commitItems([...list, ...added]);
          if (list.length === 0) {
            const first = added[0].path;
            setSel({ selected: new Set([first]), active: first, anchor: first });
          }
        }
        setRejected(reply.rejected);
        showNotice(importNotice(added.length, reply.rejected, t));
      } catch (err) {
        const text = errorText(err);
        void native.logEvent('error', `import failed: ${text}`);
        showNotice({ kind: 'error', text });
      } finally {
        setImporting((n) => n - 1);
      }
    },
    [commitItems, showNotice, t],
  );

  const addImages = useCallback(() => {
    openDialog({ multiple: true, title: t('ws.addImages'), filters: [IMAGE_FILTER] }).then(
      (paths) => paths && void importPaths(paths),
      () => undefined,
    );
  }, [importPaths, t]);
  const addFolder = useCallback(() => {
    openDialog({ directory: true, title: t('ws.addFolder') }).then(
      (path) => path && void importPaths([path]),
      () => undefined,
    );
  }, [importPaths, t]);

  const importRef = useRef(importPaths);
  importRef.current = importPaths;
  useSubscription(
    () =>
      onDragDrop((e) => {
        if (e.type === 'enter' || e.type === 'over') setDropping(true);
        else if (e.type === 'leave') setDropping(false);
        else {
          setDropping(false);
          setView('workspace');
          void importRef.current(e.paths);
        }
      }),
    (err) => void native.logEvent('error', `drag-drop listener failed: ${errorText(err)}`),
  );

  // Selection.
  const paths = useMemo(() => items.map((i) => i.path), [items]);
  const onPick = useCallback((path: string, mods: PickMods) => setSel((s) => pick(paths, s, path, mods)), [paths]);
  const selectAll = useCallback(
    () => setSel((s) => ({ ...s, selected: new Set(paths) })),
    [paths],
  );
  const removeFromList = useCallback(() => {
    const next = removeSelected(items, sel);
    commitItems(next.items);
    setSel(next.sel);
  }, [commitItems, items, sel]);
  const clearList = useCallback(() => {
    commitItems([]);
    setSel(emptySelection());
    setRejected([]);
  }, [commitItems]);

  const scopeItems = useMemo(
    () => (sel.selected.size > 0 ? items.filter((i) => sel.selected.has(i.path)) : items),
    [items, sel.selected],
  );
  const scopePaths = useMemo(() => scopeItems.map((i) => i.path), [scopeItems]);
  const activeItem = useMemo(() => items.find((i) => i.path === sel.active) ?? null, [items, sel.active]);

  // Mask flags of the scope and the active picture; null while unknown.
  const maskTicket = useRef(0);
  useEffect(() => {
    const wanted = [...new Set([...scopePaths, ...(sel.active ? [sel.active] : [])])];
    const ticket = ++maskTicket.current;
    if (wanted.length === 0) {
      setMaskFlags({});
      return;
    }
    native.refineStatus(wanted).then(
      (rows) => ticket === maskTicket.current && setMaskFlags(Object.fromEntries(rows.map((r) => [r.path, r.hasMask]))),
      () => ticket === maskTicket.current && setMaskFlags(null),
    );
  }, [scopePaths, sel.active, refineVersion]);

  // Export.
  const running = isJobActive({ status });
  const exportDeps = useMemo(
    () => ({
      tracker,
      t,
      now: () => Date.now(),
      watermarkCheck: native.watermarkCheck,
      chooseFolder: (title: string) => openDialog({ directory: true, title }),
      startBatch: (r: { paths: string[]; options: ResizeOptions; edit: EditOptions; outDir: string; workers: number | null }) =>
        native.startBatch(r.paths, r.options, r.edit, r.outDir, r.workers),
      cancelBatch: native.cancelBatch,
      log: (message: string) => void native.logEvent('error', message),
      setOutDir,
      showError: (text: string) => showNotice({ kind: 'error', text }),
      openSheet: setSheetOpen,
      redraw: redrawNow,
      bumpHistory: () => setHistoryVersion((v) => v + 1),
    }),
    [tracker, t, showNotice, redrawNow],
  );
  const onExport = useCallback(
    (which: 'all' | 'selected') => {
      const chosen = which === 'selected' ? items.filter((i) => sel.selected.has(i.path)) : items;
      void runExport({ paths: chosen.map((i) => i.path), options, edit, outDir, workers }, exportDeps);
    },
    [items, sel.selected, options, edit, outDir, workers, exportDeps],
  );
  const onCancel = useCallback(() => cancelExport(exportDeps), [exportDeps]);
  const chooseOutDir = useCallback(() => {
    openDialog({ directory: true, title: t('rs.folder') }).then(
      (dir) => dir && setOutDir(dir),
      () => undefined,
    );
  }, [t]);

  const setAcc = useCallback(
    (key: AccKey, open: boolean) => setAccState((a) => (a[key] === open ? a : { ...a, [key]: open })),
    [],
  );
  const usePreset = useCallback((size: ReadyMadeSize) => {
    setOptions((o) => applySize(o, size));
    setTab('edit');
    setView('workspace');
  }, []);
  const useDeblur = useCallback(() => {
    setEdit((e) => ({ ...e, enhance: { ...e.enhance, enabled: true, deblur: { ...e.enhance.deblur, enabled: true } } }));
    setTab('edit');
    setAcc('enhance', true);
    setView('workspace');
  }, [setAcc]);

  // Workspace keys: only while no dialog, editor or sheet is above the workspace.
  const keyState = useRef({ view, sheetOpen, hasSelection: sel.selected.size > 0, selectAll, removeFromList });
  keyState.current = { view, sheetOpen, hasSelection: sel.selected.size > 0, selectAll, removeFromList };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      if (k.view !== 'workspace' || k.sheetOpen || anyLayerOpen()) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest('[data-crop-editor], [data-wm-editor], .wm-group, input, select, textarea')) return;
      if ((e.metaKey || e.ctrlKey) && (e.key === 'a' || e.key === 'A')) {
        e.preventDefault();
        k.selectAll();
      } else if ((e.key === 'Delete' || e.key === 'Backspace') && k.hasSelection) {
        e.preventDefault();
        k.removeFromList();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const onRefineEdit = useCallback(
    (tool: 'erase' | 'restore', sizePct: number) => {
      if (sel.active) setMaskRequest({ path: sel.active, tool, sizePct });
    },
    [sel.active],
  );
  const optionsValid = resizeOptionsValid(options);

  const openJobs = useCallback(() => {
    setSheetOpen(false);
    setView('jobs');
  }, []);
  const closeSheet = useCallback(() => setSheetOpen(false), []);

  return (
    <div className="app-root">
      <Sidebar view={view} onChange={setView} t={t} jobRunning={running} />
      <div className="content">
        <UpdateBanner upd={upd} t={t} lang={lang} />
        <div className="view-area">
          {view === 'workspace' && (
            <WorkspaceView
              t={t}
              items={items}
              sel={sel}
              importing={importing > 0}
              notice={notice}
              rejected={rejected}
              onAddImages={addImages}
              onAddFolder={addFolder}
              onSelectAll={selectAll}
              onRemoveSelected={removeFromList}
              onClear={clearList}
              onPick={onPick}
              tab={tab}
              hasFolder={outDir !== null}
              running={running}
              sheet={
                sheetOpen &&
                status !== 'idle' && (
                  <WithJob feed={feed}>
                    {(job) => <JobSheet job={job} t={t} onCancel={onCancel} onClose={closeSheet} onOpenJobs={openJobs} />}
                  </WithJob>
                )
              }
              preview={
                <PreviewPane
                  item={activeItem}
                  options={options}
                  edit={edit}
                  setEdit={setEdit}
                  optionsValid={optionsValid}
                  refineVersion={refineVersion}
                  t={t}
                />
              }
              inspector={
                <Inspector
                  options={options}
                  setOptions={setOptions}
                  edit={edit}
                  setEdit={setEdit}
                  scopePaths={scopePaths}
                  scopeItems={scopeItems}
                  valid={optionsValid}
                  activeItem={activeItem}
                  outDir={outDir}
                  onChooseOutDir={chooseOutDir}
                  onExport={onExport}
                  total={items.length}
                  selectedCount={sel.selected.size}
                  busy={running}
                  tab={tab}
                  setTab={setTab}
                  onOpenPresets={() => setView('presets')}
                  acc={acc}
                  setAcc={setAcc}
                  refineHas={maskFlags}
                  onRefineEdit={onRefineEdit}
                  onRefineChanged={() => setRefineVersion((v) => v + 1)}
                  t={t}
                />
              }
            />
          )}
          {view === 'jobs' && (
            <WithJob feed={feed}>
              {(job) => <JobsView job={job} t={t} historyVersion={historyVersion} onCancel={onCancel} lang={lang} />}
            </WithJob>
          )}
          {view === 'presets' && <PresetsView t={t} options={options} onUse={usePreset} />}
          {view === 'help' && <HelpView t={t} onReportBug={() => setBugOpen(true)} />}
          {view === 'settings' && (
            <SettingsView
              t={t}
              lang={lang}
              setLang={setLang}
              theme={theme}
              setTheme={setTheme}
              workers={workers}
              setWorkers={setWorkers}
              upd={upd}
              onReportBug={() => setBugOpen(true)}
            />
          )}
          {view === 'ai' && <AiStudioView t={t} onUseDeblur={useDeblur} />}
        </div>
      </div>
      {dropping && (
        <div className="drop-overlay" aria-hidden="true">
          <span>{t('ws.dropHere')}</span>
        </div>
      )}
      {maskRequest && activeItem && maskRequest.path === activeItem.path && (
        <MaskEditor
          key={maskRequest.path}
          item={activeItem}
          t={t}
          initialTool={maskRequest.tool}
          initialSizePct={maskRequest.sizePct}
          onClose={() => setMaskRequest(null)}
          onSaved={() => setRefineVersion((v) => v + 1)}
        />
      )}
      {bugOpen && <BugReportDialog t={t} lang={lang} onClose={() => setBugOpen(false)} />}
    </div>
  );
}
