import { useEffect, useState } from 'react';
import type { EditOptions, NamePreview, RenameOptions, ResizeOptions } from '../../shell/types';
import { previewNames } from '../../shell/commands';
import { useQuietRequest } from '../../workspace/hooks/useQuietRequest';
import { InspectorSection } from '../InspectorSection';
import { Check } from '../controls/Choice';
import { readWhole } from '../controls/fieldValues';
import { renameCountLine, renameSummary } from '../summaries';
import type { PanelProps } from './panelProps';

export interface RenamePanelProps extends PanelProps {
  options: ResizeOptions;
  scopePaths: string[];
  /** the scope as one text: every path, so any change of it asks again */
  scopeKey: string;
  outDir: string | null;
}

export const MAX_ROWS = 60;

const SEPARATORS: [string, string][] = [
  ['_', 'rn.sepUnderscore'],
  ['-', 'rn.sepDash'],
  [' ', 'rn.sepSpace'],
  ['', 'rn.sepNone'],
];

/** What the names depend on: the size options, rename, crop and the folder. */
export function namesKey(scopeKey: string, options: ResizeOptions, edit: EditOptions, outDir: string | null): string {
  return JSON.stringify([scopeKey, options, edit.rename, edit.crop, outDir]);
}

export function RenamePanel({ edit, setEdit, open, onOpenChange, t, options, scopePaths, scopeKey, outDir }: RenamePanelProps) {
  const rn = edit.rename;
  const [rows, setRows] = useState<NamePreview[]>([]);
  const set = (p: Partial<RenameOptions>) => setEdit({ ...edit, rename: { ...rn, ...p } });

  const key = rn.enabled && open && scopePaths.length > 0 ? namesKey(scopeKey, options, edit, outDir) : null;
  useQuietRequest<NamePreview[]>(key, 300, {
    run: () => previewNames(scopePaths, options, edit, outDir),
    settle: (o) => setRows(o.ok ? o.value : []),
  });
  useEffect(() => {
    if (key === null) setRows([]);
  }, [key]);

  const withIssues = rows.filter((r) => r.issues.length > 0).length;
  const count = renameCountLine(rows.length, withIssues, t);
  return (
    <InspectorSection
      icon="rename"
      title={t('rn.title')}
      summary={renameSummary(rn, t)}
      toggle={{ checked: rn.enabled, onChange: (enabled) => set({ enabled }) }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      <p className="insp-hint">{t('rn.safe')}</p>
      <div className="insp-row2">
        <label className="insp-field">
          <span>{t('rn.prefix')}</span>
          <input type="text" maxLength={60} value={rn.prefix} onChange={(e) => set({ prefix: e.target.value })} />
        </label>
        <label className="insp-field">
          <span>{t('rn.suffix')}</span>
          <input type="text" maxLength={60} value={rn.suffix} onChange={(e) => set({ suffix: e.target.value })} />
        </label>
      </div>
      <Check label={t('rn.keepName')} checked={rn.keepName} onChange={(keepName) => set({ keepName })} />
      <Check label={t('rn.numbering')} checked={rn.numbering} onChange={(numbering) => set({ numbering })} />
      {rn.numbering && (
        <div className="insp-row2">
          <label className="insp-field">
            <span>{t('rn.start')}</span>
            <input
              type="number"
              min={0}
              max={999999}
              value={rn.start}
              onChange={(e) => set({ start: readWhole(e.target.value, 999999) })}
            />
          </label>
          <label className="insp-field">
            <span>{t('rn.padding')}</span>
            <select value={rn.padding} onChange={(e) => set({ padding: Number(e.target.value) })}>
              {[0, 1, 2, 3, 4, 5, 6].map((n) => (
                <option key={n} value={n}>
                  {n === 0 ? '–' : n}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      <label className="insp-field">
        <span>{t('rn.separator')}</span>
        <select value={rn.separator} onChange={(e) => set({ separator: e.target.value })}>
          {SEPARATORS.map(([v, k]) => (
            <option key={k} value={v}>
              {t(k)}
            </option>
          ))}
        </select>
      </label>
      <p className="insp-hint">{t('rn.scope')}</p>
      {outDir === null && <p className="insp-hint">{t('rn.noFolderNote')}</p>}
      {!rn.enabled && <p className="insp-hint">{t('acc.rnTurnOn')}</p>}
      {rn.enabled && (
        <div className="rn-preview">
          <div className="insp-group-head">
            <h3>{t('rn.preview')}</h3>
            {rows.length > 0 && <span className={count.warn ? 'is-warn' : 'is-muted'}>{count.text}</span>}
          </div>
          {scopePaths.length === 0 ? (
            <p className="insp-hint">{t('rn.empty')}</p>
          ) : (
            <ul className="rn-rows">
              {rows.slice(0, MAX_ROWS).map((r) => (
                <li key={r.index} className={r.issues.length > 0 ? 'has-issues' : undefined}>
                  <span className="rn-old" title={r.oldName}>
                    {r.oldName}
                  </span>
                  <span className="rn-arrow">→</span>
                  <b className="rn-new" title={r.newName}>
                    {r.newName}
                  </b>
                  {r.issues.length > 0 && (
                    <span className="rn-issues">
                      {r.issues.map((i) => (
                        <span key={i} className="rn-issue">
                          {t(`rn.issue.${i}`)}
                        </span>
                      ))}
                    </span>
                  )}
                </li>
              ))}
            </ul>
          )}
          {rows.length > MAX_ROWS && <p className="insp-hint">{t('rn.moreRows', { n: MAX_ROWS })}</p>}
        </div>
      )}
    </InspectorSection>
  );
}
