// The bar above every view that offers, downloads and installs an update.
import { formatBytes } from '../format';
import type { Translate } from '../i18n';
import type { UpdateController, UpdatePhase } from './UpdateController';
import { updateErrorText } from './updateErrorText';
import { notesFor } from './notesFor';
import './update.css';

const SHOWN: ReadonlySet<UpdatePhase> = new Set(['available', 'downloading', 'ready', 'installing', 'error']);

export interface UpdateBannerProps {
  upd: UpdateController;
  t: Translate;
  lang: 'th' | 'en';
}

export function UpdateBanner({ upd, t, lang }: UpdateBannerProps) {
  const { phase, info } = upd;
  if (!info || upd.dismissed || !SHOWN.has(phase)) return null;
  const notes = notesFor(lang, info.notesEn, info.notesTh);
  const busy = phase === 'downloading' || phase === 'installing';
  return (
    <div className="update-banner" role="region" aria-label={t('upd.title')}>
      <div className="update-banner-text">
        <div>
          <strong>{t('upd.available', { v: info.version })}</strong>
          {phase === 'available' && ` · ${t('upd.size', { size: formatBytes(info.size) })}`}
          {phase === 'downloading' && <span className="update-banner-status"> {t('upd.downloading')}</span>}
        </div>
        {phase === 'available' && notes && (
          <div className="update-banner-notes">
            {t('upd.notes')}: {notes}
          </div>
        )}
        {phase === 'ready' && <div>{t('upd.ready')}</div>}
        {phase === 'error' && (
          <div className="update-error" role="alert">
            {updateErrorText(t, upd.error)}
          </div>
        )}
      </div>
      <div className="update-banner-actions">
        {(phase === 'available' || phase === 'error') && (
          <button type="button" className="primary" onClick={upd.download}>
            {t('upd.download')}
          </button>
        )}
        {phase === 'ready' && (
          <button type="button" className="primary" onClick={upd.install}>
            {t('upd.install')}
          </button>
        )}
        {!busy && (
          <button type="button" onClick={upd.dismiss}>
            {t('upd.later')}
          </button>
        )}
      </div>
    </div>
  );
}
