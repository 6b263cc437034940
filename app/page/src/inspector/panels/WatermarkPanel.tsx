import { useEffect, useRef, useState } from 'react';
import type { FontInfo, LogoInfo, Problem, WatermarkOptions } from '../../shell/types';
import { watermarkCheck, watermarkFonts, watermarkLogoInfo } from '../../shell/commands';
import { openDialog } from '../../shell/dialog';
import { Anchors, defaultWatermark, isWatermarkDefault, watermarkProblemText } from '../../options';
import { fileNameOf, hexToRgb, rgbToHex } from '../../format';
import { useQuietRequest } from '../../workspace/hooks/useQuietRequest';
import { InspectorSection } from '../InspectorSection';
import { InspectorSubsection } from '../InspectorSubsection';
import { Check, Choice } from '../controls/Choice';
import { WatermarkSlider } from '../controls/WatermarkSlider';
import { watermarkSummary } from '../summaries';
import type { PanelProps } from './panelProps';

export const BUILT_IN_FONTS: readonly FontInfo[] = [
  { id: 'sarabun', name: 'Sarabun', thai: true },
  { id: 'noto-sans-thai', name: 'Noto Sans Thai', thai: true },
  { id: 'noto-sans', name: 'Noto Sans', thai: false },
];

export interface WatermarkPanelProps extends PanelProps {
  moreOpen: boolean;
  setMoreOpen(open: boolean): void;
}

/** The inputs whose change makes a new check due (opacity and the like never do). */
export function checkKey(wm: WatermarkOptions): string | null {
  if (!wm.enabled) return null;
  return JSON.stringify([wm.kind, wm.text.content, wm.text.font, wm.text.bold, wm.image.path]);
}

export function WatermarkPanel({ edit, setEdit, open, onOpenChange, t, moreOpen, setMoreOpen }: WatermarkPanelProps) {
  const wm = edit.watermark;
  const [fonts, setFonts] = useState<readonly FontInfo[]>(BUILT_IN_FONTS);
  const [logo, setLogo] = useState<LogoInfo | null>(null);
  const [logoError, setLogoError] = useState<string | null>(null);
  const [problems, setProblems] = useState<Problem[]>([]);
  const logoCounter = useRef(0);
  // The dialog and the logo check take a while: their results merge into the options as they are then.
  const latest = useRef(edit);
  latest.current = edit;

  const setWm = (next: WatermarkOptions) => setEdit({ ...edit, watermark: next });
  const setText = (p: Partial<WatermarkOptions['text']>) => setWm({ ...wm, text: { ...wm.text, ...p } });
  const setImage = (p: Partial<WatermarkOptions['image']>) => setWm({ ...wm, image: { ...wm.image, ...p } });
  const setPlace = (p: Partial<WatermarkOptions['place']>) => setWm({ ...wm, place: { ...wm.place, ...p } });
  const setTile = (p: Partial<WatermarkOptions['tile']>) => setWm({ ...wm, tile: { ...wm.tile, ...p } });

  useEffect(() => {
    let live = true;
    watermarkFonts().then(
      (list) => live && setFonts(list),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // The logo's facts follow the chosen path; a reply for an older path is dropped.
  useEffect(() => {
    const mine = ++logoCounter.current;
    setLogoError(null);
    if (!wm.image.path) {
      setLogo(null);
      return;
    }
    watermarkLogoInfo(wm.image.path).then(
      (info) => mine === logoCounter.current && setLogo(info),
      (err: unknown) => {
        if (mine !== logoCounter.current) return;
        setLogo(null);
        setLogoError(String(err));
      },
    );
  }, [wm.image.path]);

  const key = checkKey(wm);
  useQuietRequest<Problem[]>(key, 300, {
    run: () => watermarkCheck(wm),
    settle: (o) => setProblems(o.ok ? o.value : []),
  });
  useEffect(() => {
    if (key === null) setProblems([]);
  }, [key]);

  const chooseLogo = async () => {
    const path = await openDialog({
      multiple: false,
      directory: false,
      title: t('wm.logo'),
      filters: [{ name: 'PNG / WebP', extensions: ['png', 'webp'] }],
    });
    if (!path) return;
    const mine = ++logoCounter.current;
    try {
      const info = await watermarkLogoInfo(path);
      if (mine !== logoCounter.current) return;
      setLogo(info);
      setLogoError(null);
      const now = latest.current;
      const image = { ...now.watermark.image, path, fingerprint: info.fingerprint };
      setEdit({ ...now, watermark: { ...now.watermark, image } });
    } catch (err) {
      if (mine !== logoCounter.current) return;
      setLogo(null);
      setLogoError(String(err));
    }
  };

  const tiled = wm.mode === 'tiled';
  const blank = wm.text.content.trim() === '';
  const atDefault = isWatermarkDefault(wm);
  return (
    <InspectorSection
      icon="wm"
      title={t('wm.title')}
      summary={watermarkSummary(wm, fonts, t)}
      toggle={{ checked: wm.enabled, onChange: (enabled) => setWm({ ...wm, enabled }) }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      <div className="wm-group">
        <p className="insp-hint">{t('wm.safe')}</p>
        <div className="insp-label">{t('wm.mode')}</div>
        <Choice
          label={t('wm.mode')}
          value={wm.mode}
          options={[
            { value: 'single', label: t('wm.modeSingle') },
            { value: 'tiled', label: t('wm.modeTiled') },
          ]}
          onChange={(mode) => setWm({ ...wm, mode })}
        />
        <Choice
          label={t('wm.title')}
          value={wm.kind}
          options={[
            { value: 'text', label: t('wm.text') },
            { value: 'image', label: t('wm.image') },
          ]}
          onChange={(kind) => setWm({ ...wm, kind })}
        />

        {wm.kind === 'text' ? (
          <>
            <label className="insp-field is-wide">
              <span>{t('wm.content')}</span>
              <textarea
                rows={3}
                maxLength={500}
                placeholder={t('wm.contentPh')}
                value={wm.text.content}
                onChange={(e) => setText({ content: e.target.value })}
              />
            </label>
            {blank && <p className="insp-hint">{t('wm.textEmpty')}</p>}
            <div className="insp-row2">
              <label className="insp-field">
                <span>{t('wm.font')}</span>
                <select value={wm.text.font} onChange={(e) => setText({ font: e.target.value })}>
                  {fonts.map((f) => (
                    <option key={f.id} value={f.id}>
                      {f.name}
                    </option>
                  ))}
                </select>
              </label>
              <Check label={t('wm.bold')} checked={wm.text.bold} onChange={(bold) => setText({ bold })} />
            </div>
            <WatermarkSlider label={t('wm.size')} value={wm.text.sizePct} min={1} max={30} step={0.5} unit="%" onChange={(sizePct) => setText({ sizePct })} />
            <div className="insp-row2">
              <label className="insp-color">
                <span>{t('wm.color')}</span>
                <input type="color" value={rgbToHex(wm.text.color)} onChange={(e) => setText({ color: hexToRgb(e.target.value) })} />
              </label>
              <Choice
                label={t('wm.align')}
                value={wm.text.align}
                options={[
                  { value: 'left', label: t('wm.alignL') },
                  { value: 'center', label: t('wm.alignC') },
                  { value: 'right', label: t('wm.alignR') },
                ]}
                onChange={(align) => setText({ align })}
              />
            </div>
            {!tiled && (
              <WatermarkSlider label={t('wm.opacity')} value={wm.text.opacity} min={0.05} max={1} step={0.05} unit="%" scale={100} onChange={(opacity) => setText({ opacity })} />
            )}
          </>
        ) : (
          <>
            <div className="insp-label">{t('wm.logo')}</div>
            <button type="button" onClick={chooseLogo}>
              {wm.image.path ? t('wm.changeLogo') : t('wm.pickLogo')}
            </button>
            {wm.image.path ? (
              <p className="insp-hint" title={wm.image.path}>
                {t('wm.fileName', { name: fileNameOf(wm.image.path) })}
                {logo &&
                  ` · ${t('wm.logoInfo', { w: logo.width, h: logo.height, alpha: t(logo.hasAlpha ? 'wm.alphaYes' : 'wm.alphaNo') })}`}
              </p>
            ) : (
              <p className="insp-hint">{t('wm.noLogo')}</p>
            )}
            {logoError !== null && <p className="insp-hint is-error">{t('wm.logoUnreadable', { detail: logoError })}</p>}
            <WatermarkSlider label={t('wm.logoWidth')} value={wm.image.widthPct} min={2} max={100} step={1} unit="%" onChange={(widthPct) => setImage({ widthPct })} />
            {!tiled && (
              <WatermarkSlider label={t('wm.opacity')} value={wm.image.opacity} min={0.05} max={1} step={0.05} unit="%" scale={100} onChange={(opacity) => setImage({ opacity })} />
            )}
          </>
        )}

        {tiled ? (
          <>
            <div className="insp-label">{t('wm.pattern')}</div>
            <Choice
              label={t('wm.pattern')}
              value={wm.tile.pattern}
              options={[
                { value: 'staggered', label: t('wm.patStag') },
                { value: 'grid', label: t('wm.patGrid') },
              ]}
              onChange={(pattern) => setTile({ pattern })}
            />
            <WatermarkSlider label={t('wm.spacing')} value={wm.tile.spacingPct} min={0} max={150} step={1} unit="%" onChange={(spacingPct) => setTile({ spacingPct })} />
            <WatermarkSlider label={t('wm.opacity')} value={wm.tile.opacity} min={0.02} max={1} step={0.01} unit="%" scale={100} onChange={(opacity) => setTile({ opacity })} />
            <WatermarkSlider label={t('wm.rotation')} value={wm.tile.rotation} min={-180} max={180} step={1} unit="°" onChange={(rotation) => setTile({ rotation })} />
          </>
        ) : (
          <>
            <div className="insp-label">{t('wm.position')}</div>
            <div className="wm-anchors">
              {Anchors.map((a, i) => (
                <button
                  key={a}
                  type="button"
                  aria-label={t('wm.anchor', { n: i + 1 })}
                  title={t(`acc.a.${a}`)}
                  aria-pressed={wm.place.custom === null && wm.place.anchor === a}
                  onClick={() => setPlace({ anchor: a, custom: null })}
                />
              ))}
            </div>
            {wm.place.custom !== null && (
              <div className="insp-row2">
                <span className="insp-hint">{t('wm.custom')}</span>
                <button type="button" onClick={() => setPlace({ custom: null })}>
                  {t('wm.backToAnchor')}
                </button>
              </div>
            )}
          </>
        )}

        <InspectorSubsection title={t('acc.wmMore')} open={moreOpen} onOpenChange={setMoreOpen}>
          {!tiled && wm.kind === 'text' && (
            <>
              <WatermarkSlider label={t('wm.rotation')} value={wm.text.rotation} min={-180} max={180} step={1} unit="°" onChange={(rotation) => setText({ rotation })} />
              <Check label={t('wm.shadow')} checked={wm.text.shadow} onChange={(shadow) => setText({ shadow })} />
            </>
          )}
          {!tiled && wm.kind === 'image' && (
            <WatermarkSlider label={t('wm.rotation')} value={wm.image.rotation} min={-180} max={180} step={1} unit="°" onChange={(rotation) => setImage({ rotation })} />
          )}
          {!tiled && (
            <WatermarkSlider label={t('wm.margin')} value={wm.place.marginPct} min={0} max={20} step={0.5} unit="%" onChange={(marginPct) => setPlace({ marginPct })} />
          )}
        </InspectorSubsection>

        {problems
          .filter((p) => p.code !== 'textEmpty')
          .map((p, i) => {
            const text = watermarkProblemText(p, t);
            return text ? (
              <p key={i} className={`insp-hint ${p.blocking ? 'is-error' : 'is-warn'}`}>
                {text}
              </p>
            ) : null;
          })}
        <p className="insp-hint">{t(tiled ? 'wm.tiledNote' : 'wm.howTo')}</p>
        <p className="insp-hint">{t('wm.resultNote')}</p>
        <p className="insp-hint">{t('wm.batchNote')}</p>
        <button
          type="button"
          disabled={atDefault}
          title={t(atDefault ? 'wm.resetNothing' : 'wm.reset')}
          onClick={() => setWm({ ...defaultWatermark(), enabled: wm.enabled })}
        >
          {t('wm.reset')}
        </button>
      </div>
    </InspectorSection>
  );
}
