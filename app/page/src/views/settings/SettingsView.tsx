// Settings: language, appearance, export workers, updates, bug report and the
// facts about this computer. The settings themselves are kept by the page root.
import { useCallback, useEffect, useState } from 'react';
import logo192 from '../../assets/logo-192.png';
import { formatBytes } from '../../format';
import { resetThumbnailLoader } from '../../gallery/thumbnailLoader';
import type { Lang, Translate } from '../../i18n';
import { clearThumbCache, getSystemInfo, processMemory } from '../../shell/commands';
import type { SystemInfo } from '../../shell/types';
import { WorkerChoices, type ThemeSetting } from '../../state/settings';
import { UpdateCard } from '../../update/UpdateCard';
import type { UpdateController } from '../../update/UpdateController';

/** How often the memory figure is read again while the view is shown. */
export const MEMORY_POLL_MS = 2000;

export interface SettingsViewProps {
  t: Translate;
  lang: Lang;
  setLang(lang: Lang): void;
  theme: ThemeSetting;
  setTheme(theme: ThemeSetting): void;
  workers: number | null;
  setWorkers(workers: number | null): void;
  upd: UpdateController;
  onReportBug(): void;
}

export function SettingsView({ t, lang, setLang, theme, setTheme, workers, setWorkers, upd, onReportBug }: SettingsViewProps) {
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [rss, setRss] = useState<number | null>(null);

  const loadInfo = useCallback(() => {
    getSystemInfo().then(setInfo, () => undefined);
  }, []);

  useEffect(() => {
    let live = true;
    loadInfo();
    const readMemory = () =>
      processMemory().then(
        (m) => live && m.rssBytes !== null && setRss(m.rssBytes),
        () => undefined,
      );
    readMemory();
    const timer = setInterval(readMemory, MEMORY_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [loadInfo]);

  // A failure here is left to the page's rejection hook.
  const clearCache = () =>
    void clearThumbCache().then(() => {
      resetThumbnailLoader();
      loadInfo();
    });

  return (
    <div className="page narrow settings-view">
      <h1>{t('set.title')}</h1>

      <section className="card">
        <h2>{t('set.general')}</h2>
        <div className="setting-row">
          <label htmlFor="set-lang">{t('set.language')}</label>
          <select id="set-lang" value={lang} onChange={(e) => setLang(e.target.value as Lang)}>
            <option value="th">ไทย</option>
            <option value="en">English</option>
          </select>
        </div>
        <div className="setting-row">
          <label htmlFor="set-theme">{t('set.theme')}</label>
          <select id="set-theme" value={theme} onChange={(e) => setTheme(e.target.value as ThemeSetting)}>
            <option value="system">{t('set.themeSystem')}</option>
            <option value="light">{t('set.themeLight')}</option>
            <option value="dark">{t('set.themeDark')}</option>
          </select>
        </div>
        <div className="setting-row">
          <label htmlFor="set-workers">
            {t('set.workers')}
            <span className="hint">{t('set.workersHint')}</span>
          </label>
          <select
            id="set-workers"
            value={workers === null ? 'auto' : String(workers)}
            onChange={(e) => setWorkers(e.target.value === 'auto' ? null : Number(e.target.value))}
          >
            <option value="auto">{info ? `Auto (${info.defaultWorkers})` : 'Auto'}</option>
            {WorkerChoices.map((n) => (
              <option key={n} value={String(n)}>
                {n}
              </option>
            ))}
          </select>
        </div>
      </section>

      <UpdateCard upd={upd} t={t} />

      <section className="card">
        <h2>{t('bug.title')}</h2>
        <p className="hint">{t('bug.intro')}</p>
        <div>
          <button type="button" onClick={onReportBug}>
            {t('bug.open')}
          </button>
        </div>
      </section>

      <section className="card">
        <h2>{t('set.system')}</h2>
        {info === null ? (
          <p>…</p>
        ) : (
          <dl className="facts">
            <dt>OS</dt>
            <dd>{`${info.os} · ${info.arch} · ${info.cores} cores`}</dd>
            <dt>{t('set.ram')}</dt>
            <dd>{formatBytes(info.totalRamBytes)}</dd>
            <dt>{t('set.budget')}</dt>
            <dd>{formatBytes(info.memoryBudgetBytes)}</dd>
            <dt>{t('set.rss')}</dt>
            <dd>{rss === null ? '–' : formatBytes(rss)}</dd>
            <dt>{t('set.cache')}</dt>
            <dd>
              {formatBytes(info.cacheSizeBytes)}{' '}
              <button type="button" className="small" onClick={clearCache}>
                {t('set.clearCache')}
              </button>
            </dd>
            <dt>{t('set.logs')}</dt>
            <dd className="mono selectable">{info.logDir}</dd>
          </dl>
        )}
      </section>

      <section className="card product-block">
        <img src={logo192} width={64} height={64} alt="QD Vanteq" draggable={false} />
        <strong>QD Vanteq</strong>
      </section>
      {info && <p className="hint">v{info.appVersion}</p>}
    </div>
  );
}
