// The workspace: toolbar, step bar, notice, preview and gallery in the main
// column, the inspector on the right, and the export sheet over the column.
import type { ReactNode } from 'react';
import { StepBar } from '../export/StepBar';
import { Gallery } from '../gallery/Gallery';
import type { Translate } from '../i18n';
import { REJECTED_SHOWN, type Notice } from '../import/merge';
import type { Rejected, ScannedImage } from '../shell/types';
import type { PickMods, Selection } from '../state/selection';

export interface WorkspaceViewProps {
  t: Translate;
  items: ScannedImage[];
  sel: Selection;
  importing: boolean;
  notice: Notice | null;
  rejected: Rejected[];
  onAddImages(): void;
  onAddFolder(): void;
  onSelectAll(): void;
  onRemoveSelected(): void;
  onClear(): void;
  onPick(path: string, mods: PickMods): void;
  tab: 'edit' | 'export';
  hasFolder: boolean;
  /** a job is running or cancelling */
  running: boolean;
  /** the export sheet over the main column, while it is open */
  sheet: ReactNode;
  /** the preview pane of the active picture */
  preview: ReactNode;
  /** the right column */
  inspector: ReactNode;
}

function Spinner() {
  return <span className="spinner" aria-hidden="true" />;
}

function NoticeBox({ notice, rejected, t }: { notice: Notice; rejected: Rejected[]; t: Translate }) {
  return (
    <div className={`notice ${notice.kind}`} role="status">
      <span>{notice.text}</span>
      {rejected.length > 0 && (
        <details>
          <summary>{t('ws.details')}</summary>
          <ul>
            {rejected.slice(0, REJECTED_SHOWN).map((r) => (
              <li key={r.path} title={r.path}>
                <b>{r.name}</b> — {r.reason}
              </li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}

export function WorkspaceView(props: WorkspaceViewProps) {
  const { t, items, sel, importing, notice, rejected } = props;
  const addButtons = (large: boolean) => (
    <>
      <button type="button" id={large ? undefined : 'add-images'} className={large ? 'primary large' : 'primary'} onClick={props.onAddImages}>
        {t('ws.addImages')}
      </button>
      <button type="button" id={large ? undefined : 'add-folder'} className={large ? 'large' : undefined} onClick={props.onAddFolder}>
        {t('ws.addFolder')}
      </button>
    </>
  );
  return (
    <div className="workspace">
      <div className="workspace-main">
        <div className="toolbar">
          {addButtons(false)}
          {importing && (
            <span className="importing">
              <Spinner />
              {t('ws.importing')}
            </span>
          )}
          {items.length > 0 && (
            <div className="toolbar-end">
              <span className="count">{t('ws.count', { n: items.length, s: sel.selected.size })}</span>
              <button type="button" onClick={props.onSelectAll}>
                {t('ws.selectAll')}
              </button>
              <button
                type="button"
                onClick={props.onRemoveSelected}
                disabled={sel.selected.size === 0}
                title={t('ws.removedHint')}
              >
                {t('ws.removeSelected')}
              </button>
              <button type="button" onClick={props.onClear}>
                {t('ws.clear')}
              </button>
            </div>
          )}
        </div>
        <StepBar count={items.length} tab={props.tab} hasFolder={props.hasFolder} running={props.running} t={t} />
        {notice && <NoticeBox notice={notice} rejected={rejected} t={t} />}
        {items.length === 0 ? (
          <div className="empty-state">
            <div className="empty-arrow" aria-hidden="true">
              ⬇
            </div>
            <h2>{t('ws.emptyTitle')}</h2>
            <p>{t('ws.emptyDesc')}</p>
            <div className="empty-buttons">{addButtons(true)}</div>
            <p className="hint">{t('ws.formats')}</p>
          </div>
        ) : (
          <>
            <div className="preview-slot">{props.preview}</div>
            <Gallery
              items={items}
              selected={sel.selected}
              activePath={sel.active}
              onPick={props.onPick}
              onSelectAll={props.onSelectAll}
              t={t}
            />
          </>
        )}
        {props.sheet}
      </div>
      {props.inspector}
    </div>
  );
}
