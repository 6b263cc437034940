import { useState } from 'react';
import type { AutoCenterOptions, FormatChoice } from '../../shell/types';
import { InspectorSection } from '../InspectorSection';
import { ColorField } from '../controls/ColorField';
import { Check, Choice } from '../controls/Choice';
import { QuickSizeChips } from '../controls/QuickSizeChips';
import { SizeField } from '../controls/SizeField';
import { autoCenterSummary } from '../summaries';
import type { PanelProps } from './panelProps';

export function AutoCenterPanel({ edit, setEdit, open, onOpenChange, t, format }: PanelProps & { format: FormatChoice }) {
  const [advanced, setAdvanced] = useState(false);
  const ac = edit.autocenter;
  const set = (patch: Partial<AutoCenterOptions>) => setEdit({ ...edit, autocenter: { ...ac, ...patch } });
  return (
    <InspectorSection
      icon="autocenter"
      title={t('ac.title')}
      summary={autoCenterSummary(ac, t)}
      toggle={{ checked: ac.enabled, onChange: (enabled) => set({ enabled }) }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      <p className="insp-hint">{t('ac.safe')}</p>
      <div className="insp-label">{t('ac.canvas')}</div>
      <QuickSizeChips label={t('ac.canvas')} width={ac.width} height={ac.height} onPick={(width, height) => set({ width, height })} />
      <div className="insp-row2">
        <SizeField label={t('ac.width')} value={ac.width} placeholder={t('ac.src')} unit="px" onChange={(width) => set({ width })} />
        <SizeField label={t('ac.height')} value={ac.height} placeholder={t('ac.src')} unit="px" onChange={(height) => set({ height })} />
      </div>
      <div className="insp-wmslider">
        <label>
          <span>{t('ac.padding', { p: Math.round(ac.paddingPct) })}</span>
          <input type="range" min={0} max={40} step={1} value={ac.paddingPct} onChange={(e) => set({ paddingPct: Number(e.target.value) })} />
        </label>
      </div>
      <div className="insp-label">{t('ac.background')}</div>
      <Choice
        label={t('ac.background')}
        value={ac.background}
        options={[
          { value: 'white', label: t('ac.bg.white') },
          { value: 'transparent', label: t('ac.bg.transparent') },
          { value: 'custom', label: t('ac.bg.custom') },
        ]}
        onChange={(background) => set({ background })}
      />
      {ac.background === 'custom' && <ColorField label={t('ac.bg.custom')} value={ac.color} onChange={(color) => set({ color })} />}
      {ac.background === 'transparent' && format === 'jpeg' && <p className="insp-hint is-warn">{t('ac.jpegTransparent')}</p>}
      <Check label={t('ac.upscale')} checked={ac.allowUpscale} onChange={(allowUpscale) => set({ allowUpscale })} />
      <button type="button" className="insp-sub-btn" aria-expanded={advanced} onClick={() => setAdvanced(!advanced)}>
        <span className="insp-chevron" aria-hidden="true">
          ▸
        </span>
        {t('ac.advanced')}
      </button>
      {advanced && (
        <div className="insp-sub-body">
          <Check label={t('ac.haze')} checked={ac.ignoreHaze} onChange={(ignoreHaze) => set({ ignoreHaze })} />
          {ac.ignoreHaze && <p className="insp-hint">{t('ac.hazeHint')}</p>}
          <div className="insp-wmslider">
            <label>
              <span>{t('ac.threshold', { n: ac.alphaThreshold })}</span>
              <input
                type="range"
                min={1}
                max={254}
                step={1}
                value={ac.alphaThreshold}
                onChange={(e) => set({ alphaThreshold: Number(e.target.value) })}
              />
            </label>
          </div>
          <p className="insp-hint">{t('ac.thresholdHint')}</p>
        </div>
      )}
      <p className="insp-hint">{t('ac.limit')}</p>
      <p className="insp-hint">{t('ac.order')}</p>
    </InspectorSection>
  );
}
