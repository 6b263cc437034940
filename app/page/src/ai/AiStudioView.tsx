// The "AI Studio" view: three cards that describe the on-device tools and lead to them.
import { useEffect, useState } from 'react';
import type { Translate } from '../i18n';
import { aiStatus } from '../shell/commands';
import type { AiStatus } from '../shell/types';
import './ai.css';

export interface AiStudioViewProps {
  t: Translate;
  /** switch on enhancement with its deblur step and show it in the workspace */
  onUseDeblur: () => void;
}

export function AiStudioView({ t, onUseDeblur }: AiStudioViewProps) {
  const [status, setStatus] = useState<AiStatus | null>(null);

  useEffect(() => {
    let live = true;
    aiStatus().then(
      (s) => live && setStatus(s),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const available = status?.available === true;
  return (
    <div className="ais">
      <h2>{t('ai.title')}</h2>
      <p className="ais-lead">{t('ai.descLive')}</p>
      <div className="ais-cards">
        <article className="ais-card">
          <h3>
            {t('ai.deblurTitle')} <span className="ais-badge">{t('ai.available')}</span>
          </h3>
          <p>{t('ai.deblurDesc')}</p>
          <p className="ais-muted">{t('ai.deblurLimit')}</p>
          <button type="button" className="primary" onClick={onUseDeblur}>
            {t('ai.useDeblur')}
          </button>
        </article>
        <article className="ais-card">
          <h3>
            {t('ai.centerTitle')} <span className="ais-badge">{t('ai.available')}</span>
          </h3>
          <p>{t('ai.centerDesc')}</p>
          <p className="ais-muted">{t('ai.centerAvail')}</p>
        </article>
        <article className="ais-card">
          <h3>
            {t('ai.bgTitle')} {available && <span className="ais-badge">{t('ai.available')}</span>}
          </h3>
          <p>{status?.personOnly ? t('ai.bgDescPerson') : t('ai.bgDesc')}</p>
          <p className="ais-muted">{available ? t('ai.bgAvailPerson') : t('ai.bgNotBuilt')}</p>
        </article>
      </div>
      <p className="ais-note">{t('ai.fidelity')}</p>
      <p className="ais-muted">{t('ai.notInRelease')}</p>
    </div>
  );
}
