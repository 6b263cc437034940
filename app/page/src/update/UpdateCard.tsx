// The "Updates" card of the settings view: channel, version and the manual check.
import type { Translate } from '../i18n';
import type { UpdateController, UpdatePhase } from './UpdateController';
import { updateErrorText } from './updateErrorText';
import './update.css';

/** A check is not offered while one runs or while an update is downloading, downloaded or installing. */
const CHECK_DISABLED: ReadonlySet<UpdatePhase> = new Set(['checking', 'downloading', 'ready', 'installing']);

export interface UpdateCardProps {
  upd: UpdateController;
  t: Translate;
}

export function UpdateCard({ upd, t }: UpdateCardProps) {
  const { status, phase } = upd;
  const configured = status?.configured === true;
  return (
    <section className="update-card card">
      <h2>{t('upd.title')}</h2>
      {status && (
        <p className="update-muted">
          {configured ? t('upd.channel', { c: status.channel, v: status.currentVersion }) : t('upd.off')}
        </p>
      )}
      {configured && (
        <div className="update-card-row">
          <button type="button" onClick={upd.check} disabled={CHECK_DISABLED.has(phase)}>
            {t('upd.check')}
          </button>
          {phase === 'checking' && <span className="update-muted">{t('upd.checking')}</span>}
          {phase === 'upToDate' && <span>{t('upd.upToDate', { v: status.currentVersion })}</span>}
        </div>
      )}
      {phase === 'error' && (
        <p className="update-error" role="alert">
          {updateErrorText(t, upd.error)}
        </p>
      )}
      {phase === 'available' && upd.info && <p className="update-hint">{t('upd.available', { v: upd.info.version })}</p>}
    </section>
  );
}
