import type { EnhanceOptions, LightSpec } from '../../shell/types';
import {
  LightKeys,
  defaultDeblur,
  defaultEnhance,
  enhanceSummary,
  isDeblurDefault,
  isEnhanceDefault,
  isLightDefault,
  isSharpenDefault,
} from '../../options';
import { InspectorSection } from '../InspectorSection';
import { InspectorSubsection } from '../InspectorSubsection';
import { Check } from '../controls/Choice';
import { EnhanceSliderRow } from '../controls/EnhanceSliderRow';
import type { PanelProps } from './panelProps';

export interface EnhancePanelProps extends PanelProps {
  advOpen: boolean;
  setAdvOpen(open: boolean): void;
}

const LIGHT_TIPS: Partial<Record<keyof LightSpec, string>> = {
  saturation: 'enh.tipSaturation',
  exposure: 'enh.tipExposure',
  highlights: 'enh.tipHighlights',
  shadows: 'enh.tipShadows',
};

/** Moving a strength up from 0 also switches its tool on; otherwise the switch stays. */
export const switchedOnBy = (enabled: boolean, from: number, to: number) => enabled || (from === 0 && to > 0);

export function EnhancePanel({ edit, setEdit, open, onOpenChange, t, advOpen, setAdvOpen }: EnhancePanelProps) {
  const en = edit.enhance;
  const set = (next: EnhanceOptions) => setEdit({ ...edit, enhance: next });
  const defaults = defaultEnhance();
  return (
    <InspectorSection
      icon="enhance"
      title={t('enh.title')}
      summary={enhanceSummary(en, t)}
      toggle={{ checked: en.enabled, onChange: (enabled) => set({ ...en, enabled }) }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      <p className="insp-hint">{t('enh.safe')}</p>

      <Check label={t('enh.auto')} checked={en.auto.enabled} onChange={(enabled) => set({ ...en, auto: { ...en.auto, enabled } })} />
      <p className="insp-hint">{t('enh.autoNote')}</p>
      <EnhanceSliderRow
        label={t('enh.strength')}
        tip={t('enh.tipStrength')}
        value={en.auto.strength}
        min={0}
        max={100}
        step={1}
        def={50}
        onChange={(strength) => set({ ...en, auto: { ...en.auto, strength } })}
        t={t}
      />

      <div className="insp-group-head">
        <h3>{t('enh.light')}</h3>
        <button type="button" disabled={isLightDefault(en.light)} onClick={() => set({ ...en, light: defaults.light })}>
          {t('enh.resetLight')}
        </button>
      </div>
      {LightKeys.map((k) => (
        <EnhanceSliderRow
          key={k}
          label={t(`enh.${k}`)}
          tip={LIGHT_TIPS[k] ? t(LIGHT_TIPS[k]!) : undefined}
          value={en.light[k]}
          min={k === 'exposure' ? -3 : -100}
          max={k === 'exposure' ? 3 : 100}
          step={k === 'exposure' ? 0.1 : 1}
          decimals={k === 'exposure' ? 1 : 0}
          plus
          def={0}
          onChange={(v) => set({ ...en, light: { ...en.light, [k]: v } })}
          t={t}
        />
      ))}

      <div className="insp-group-head">
        <Check label={t('enh.sharpen')} checked={en.sharpen.enabled} onChange={(enabled) => set({ ...en, sharpen: { ...en.sharpen, enabled } })} />
        <button type="button" disabled={isSharpenDefault(en.sharpen)} onClick={() => set({ ...en, sharpen: defaults.sharpen })}>
          {t('enh.resetSharpen')}
        </button>
      </div>
      <EnhanceSliderRow
        label={t('enh.amount')}
        tip={t('enh.tipAmount')}
        value={en.sharpen.amount}
        min={0}
        max={200}
        step={1}
        def={0}
        onChange={(amount) =>
          set({ ...en, sharpen: { ...en.sharpen, amount, enabled: switchedOnBy(en.sharpen.enabled, en.sharpen.amount, amount) } })
        }
        t={t}
      />
      <InspectorSubsection title={t('enh.advanced')} open={advOpen} onOpenChange={setAdvOpen}>
        <EnhanceSliderRow
          label={t('enh.radius')}
          tip={t('enh.tipRadius')}
          value={en.sharpen.radius}
          min={0.3}
          max={3}
          step={0.1}
          decimals={1}
          def={1}
          onChange={(radius) => set({ ...en, sharpen: { ...en.sharpen, radius } })}
          t={t}
        />
        <EnhanceSliderRow
          label={t('enh.threshold')}
          tip={t('enh.tipThreshold')}
          value={en.sharpen.threshold}
          min={0}
          max={30}
          step={1}
          def={3}
          onChange={(threshold) => set({ ...en, sharpen: { ...en.sharpen, threshold } })}
          t={t}
        />
      </InspectorSubsection>

      <div className="insp-group-head">
        <Check label={t('enh.deblur')} checked={en.deblur.enabled} onChange={(enabled) => set({ ...en, deblur: { ...en.deblur, enabled } })} />
        <button type="button" disabled={isDeblurDefault(en.deblur)} onClick={() => set({ ...en, deblur: defaultDeblur() })}>
          {t('enh.resetDeblur')}
        </button>
      </div>
      <Check label={t('enh.deblurAuto')} checked={en.deblur.auto} onChange={(auto) => set({ ...en, deblur: { ...en.deblur, auto } })} />
      <EnhanceSliderRow
        label={t('enh.strength')}
        tip={t('enh.tipDeblurStrength')}
        value={en.deblur.strength}
        min={0}
        max={100}
        step={1}
        def={70}
        onChange={(strength) =>
          set({ ...en, deblur: { ...en.deblur, strength, enabled: switchedOnBy(en.deblur.enabled, en.deblur.strength, strength) } })
        }
        t={t}
      />
      {!en.deblur.auto && (
        <EnhanceSliderRow
          label={t('enh.deblurRadius')}
          tip={t('enh.tipDeblurRadius')}
          value={en.deblur.sigma}
          min={0.3}
          max={4}
          step={0.1}
          decimals={1}
          def={1.5}
          onChange={(sigma) => set({ ...en, deblur: { ...en.deblur, sigma } })}
          t={t}
        />
      )}
      <p className="insp-hint">{t('enh.deblurNote')}</p>

      <p className="insp-hint">{t('enh.orderNote')}</p>
      <button type="button" disabled={isEnhanceDefault(en)} onClick={() => set({ ...defaultEnhance(), enabled: en.enabled })}>
        {t('enh.resetAll')}
      </button>
    </InspectorSection>
  );
}
