// A short guide: how to import, choose the tools, preview, export, update and report a bug.
import type { Translate } from '../../i18n';

export const HelpSections = ['s1', 's2', 's3', 's4', 's6', 's7'] as const;

export interface HelpViewProps {
  t: Translate;
  onReportBug(): void;
}

export function HelpView({ t, onReportBug }: HelpViewProps) {
  return (
    <div className="page narrow help-view">
      <h1>{t('help.title')}</h1>
      <p className="hint">{t('help.intro')}</p>
      {HelpSections.map((id) => (
        <section key={id} className="card">
          <h2>{t(`help.${id}.t`)}</h2>
          <p className="selectable">{t(`help.${id}.b`)}</p>
          {id === 's7' && (
            <div>
              <button type="button" onClick={onReportBug}>
                {t('bug.open')}
              </button>
            </div>
          )}
        </section>
      ))}
    </div>
  );
}
