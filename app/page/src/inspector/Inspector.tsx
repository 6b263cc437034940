// The right-hand column of the workspace: the Edit tab with every tool's
// section, the Export tab with format, quality and folder, and a footer with
// the next step or the export buttons. Every change is written back at once.
import { useMemo } from 'react';
import type { Translate } from '../i18n';
import type { EditOptions, ResizeOptions, ScannedImage } from '../shell/types';
import type { AccFlags, AccKey } from '../options';
import { RefinePanel } from '../ai/RefinePanel';
import { ExportTab } from './ExportTab';
import { ResizeSection } from './ResizeSection';
import { useOutputSize } from './hooks/useOutputSize';
import { AutoCenterPanel } from './panels/AutoCenterPanel';
import { CompressPanel } from './panels/CompressPanel';
import { CropPanel } from './panels/CropPanel';
import { EnhancePanel } from './panels/EnhancePanel';
import { RenamePanel } from './panels/RenamePanel';
import { WatermarkPanel } from './panels/WatermarkPanel';
import { exportReason, missingMasks } from './summaries';
import '../workspace/workspace.css';
import './inspector.css';

export type InspectorTab = 'edit' | 'export';

export interface InspectorProps {
  options: ResizeOptions;
  setOptions(next: ResizeOptions): void;
  edit: EditOptions;
  setEdit(next: EditOptions): void;
  scopePaths: string[];
  scopeItems: ScannedImage[];
  valid: boolean;
  activeItem: ScannedImage | null;
  outDir: string | null;
  onChooseOutDir(): void;
  onExport(which: 'all' | 'selected'): void;
  total: number;
  selectedCount: number;
  /** a batch job is running or being cancelled */
  busy: boolean;
  tab: InspectorTab;
  setTab(tab: InspectorTab): void;
  onOpenPresets(): void;
  acc: AccFlags;
  setAcc(key: AccKey, open: boolean): void;
  /** path → the picture has a saved mask; null while unknown */
  refineHas: Record<string, boolean> | null;
  onRefineEdit(tool: 'erase' | 'restore', sizePct: number): void;
  onRefineChanged(): void;
  t: Translate;
}

export function Inspector(p: InspectorProps) {
  const { options, edit, setEdit, t, acc, setAcc } = p;
  const setOptions = (patch: Partial<ResizeOptions>) => p.setOptions({ ...options, ...patch });
  const result = useOutputSize(p.activeItem, options, p.valid, edit.crop);
  // One text for the whole scope, so the waits see any change of it.
  const scopeKey = useMemo(() => JSON.stringify(p.scopePaths), [p.scopePaths]);
  const section = (key: AccKey) => ({ open: acc[key], onOpenChange: (open: boolean) => setAcc(key, open) });
  const common = { edit, setEdit, t };

  const missing = missingMasks(edit.refine.enabled, p.refineHas, p.scopePaths);
  const reason = exportReason({ total: p.total, valid: p.valid, busy: p.busy, selectedCount: p.selectedCount });
  const cannotExport = p.total === 0 || !p.valid || p.busy;

  return (
    <aside className="inspector">
      <div className="insp-tabs" role="tablist" aria-label={t('rs.title')}>
        <button type="button" role="tab" aria-selected={p.tab === 'edit'} onClick={() => p.setTab('edit')}>
          {t('rs.tabEdit')}
        </button>
        <button type="button" role="tab" aria-selected={p.tab === 'export'} onClick={() => p.setTab('export')}>
          {t('rs.tabExport')}
          {p.outDir === null && <span className="insp-badge">{t('rs.badgeNoFolder')}</span>}
        </button>
      </div>
      <div className="insp-scroll">
        {p.tab === 'edit' ? (
          <>
            <RefinePanel
              {...common}
              {...section('refine')}
              activeItem={p.activeItem}
              has={p.refineHas}
              scopePaths={p.scopePaths}
              format={options.format}
              onEdit={p.onRefineEdit}
              onChanged={p.onRefineChanged}
            />
            <AutoCenterPanel {...common} {...section('autocenter')} format={options.format} />
            <CropPanel {...common} {...section('crop')} activeItem={p.activeItem} scopeItems={p.scopeItems} />
            <EnhancePanel {...common} {...section('enhance')} advOpen={acc.enhanceAdv} setAdvOpen={(o) => setAcc('enhanceAdv', o)} />
            <ResizeSection
              options={options}
              setOptions={setOptions}
              valid={p.valid}
              crop={edit.crop}
              activeItem={p.activeItem}
              result={result}
              {...section('resize')}
              advOpen={acc.resizeAdv}
              setAdvOpen={(o) => setAcc('resizeAdv', o)}
              onOpenPresets={p.onOpenPresets}
              t={t}
            />
            <WatermarkPanel {...common} {...section('wm')} moreOpen={acc.wmMore} setMoreOpen={(o) => setAcc('wmMore', o)} />
            <CompressPanel {...common} {...section('compress')} options={options} valid={p.valid} scopePaths={p.scopePaths} scopeKey={scopeKey} />
            <RenamePanel {...common} {...section('rename')} options={options} scopePaths={p.scopePaths} scopeKey={scopeKey} outDir={p.outDir} />
          </>
        ) : (
          <ExportTab options={options} setOptions={setOptions} outDir={p.outDir} onChooseOutDir={p.onChooseOutDir} t={t} />
        )}
      </div>
      <footer className="insp-footer">
        {p.tab === 'edit' ? (
          <>
            <button type="button" className="primary insp-main" onClick={() => p.setTab('export')}>
              {t('rs.next')}
            </button>
            <p className="insp-hint">{t('rs.safe')}</p>
          </>
        ) : (
          <>
            {missing > 0 && <p className="insp-hint is-warn">{t('ref.warnMissing', { n: missing, m: p.scopePaths.length })}</p>}
            {reason && <p className={`insp-hint${reason === 'rs.needSelect' ? '' : ' is-error'}`}>{t(reason)}</p>}
            <button
              type="button"
              className="primary insp-main"
              disabled={cannotExport || p.selectedCount === 0}
              onClick={() => p.onExport('selected')}
            >
              {t('rs.exportSelected', { n: p.selectedCount })}
            </button>
            <button type="button" className="insp-main" disabled={cannotExport} onClick={() => p.onExport('all')}>
              {t('rs.exportAll', { n: p.total })}
            </button>
          </>
        )}
      </footer>
    </aside>
  );
}
