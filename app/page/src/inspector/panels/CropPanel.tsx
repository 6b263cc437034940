import type { CropAspect, CropOptions, ScannedImage } from '../../shell/types';
import { CropRatios, cropRectFractions, cropRectPixels, defaultCrop } from '../../options';
import {
  applyAspectToFrame,
  flipAspect,
  hasOrientation,
  setFrameField,
  swapFrameOrientation,
  type Frame,
  type FrameField,
} from '../../editors/cropFrame';
import { reducedRatio } from '../../options';
import { InspectorSection } from '../InspectorSection';
import { PixelField } from '../controls/PixelField';
import { cropIsWholeFree, cropSummary, isMixedScope } from '../summaries';
import type { PanelProps } from './panelProps';

export interface CropPanelProps extends PanelProps {
  activeItem: ScannedImage | null;
  scopeItems: readonly ScannedImage[];
}

/** A ratio button's state against the current aspect: pressed, and turned (shown the other way round). */
export function ratioButtonState(aspect: CropAspect, w: number, h: number): { pressed: boolean; turned: boolean } {
  const isRatio = aspect.kind === 'ratio';
  const turned = isRatio && w !== h && aspect.w === h && aspect.h === w;
  const same = isRatio && aspect.w === w && aspect.h === h;
  return { pressed: turned || same, turned };
}

export function CropPanel({ edit, setEdit, open, onOpenChange, t, activeItem, scopeItems }: CropPanelProps) {
  const crop = edit.crop;
  const set = (patch: Partial<CropOptions>) => setEdit({ ...edit, crop: { ...crop, ...patch } });
  const usable = activeItem !== null && activeItem.width > 0 && activeItem.height > 0;
  const pic = usable ? { W: activeItem.width, H: activeItem.height } : null;
  // The frame as the editor shows it: the options' rectangle even while crop is off.
  const frame: Frame | null = pic ? cropRectPixels(pic.W, pic.H, { ...crop, enabled: true }) : null;

  const chooseAspect = (aspect: CropAspect) => {
    if (!pic || !frame) return set({ aspect });
    set({ aspect, rect: cropRectFractions(applyAspectToFrame(pic, frame, aspect), pic.W, pic.H) });
  };
  const swap = () => {
    if (!pic || !frame) return;
    const flipped = flipAspect(crop.aspect);
    const turned = applyAspectToFrame(pic, swapFrameOrientation(pic, frame), flipped);
    set({ aspect: flipped, rect: cropRectFractions(turned, pic.W, pic.H) });
  };
  const setField = (field: FrameField, n: number) => {
    if (!pic || !frame) return;
    set({ rect: cropRectFractions(setFrameField(pic, reducedRatio(crop.aspect), frame, field, n), pic.W, pic.H) });
  };

  const canSwap = hasOrientation(crop.aspect) && usable;
  const whole = cropIsWholeFree(crop);
  const n = scopeItems.length;
  const fields: [FrameField, string][] = [
    ['x', 'X'],
    ['y', 'Y'],
    ['w', t('crop.w')],
    ['h', t('crop.h')],
  ];
  return (
    <InspectorSection
      icon="crop"
      title={t('crop.title')}
      summary={cropSummary(crop, t)}
      toggle={{ checked: crop.enabled, onChange: (enabled) => set({ enabled }) }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      <p className="insp-hint">{t('crop.safe')}</p>
      <div className="insp-label">{t('crop.shape')}</div>
      <div className="insp-chips" role="group" aria-label={t('crop.shape')}>
        <button type="button" className="insp-chip" aria-pressed={crop.aspect.kind === 'free'} onClick={() => chooseAspect({ kind: 'free' })}>
          {t('crop.free')}
        </button>
        {CropRatios.map((r) => {
          const { pressed, turned } = ratioButtonState(crop.aspect, r.w, r.h);
          return (
            <button
              key={r.label}
              type="button"
              className="insp-chip"
              aria-pressed={pressed}
              onClick={() => !turned && chooseAspect({ kind: 'ratio', w: r.w, h: r.h })}
            >
              {turned ? `${r.h}:${r.w}` : r.label}
            </button>
          );
        })}
      </div>
      <div className="insp-buttons">
        <button type="button" disabled={!canSwap} title={t(canSwap ? 'crop.swapTip' : 'crop.swapNeedsRatio')} onClick={swap}>
          ⟲ {t('crop.swap')}
        </button>
        <button
          type="button"
          disabled={whole}
          title={t(whole ? 'crop.resetNothing' : 'crop.resetTip')}
          onClick={() => setEdit({ ...edit, crop: { ...defaultCrop(), enabled: crop.enabled } })}
        >
          {t('crop.reset')}
        </button>
      </div>
      <div className="insp-label">{usable ? t('crop.fieldsFor', { name: activeItem.name }) : t('crop.noImage')}</div>
      <div className="insp-pxrow">
        {fields.map(([f, label]) => (
          <PixelField key={f} label={label} value={frame ? frame[f] : null} disabled={!usable} onCommit={(v) => setField(f, v)} />
        ))}
      </div>
      {usable && <p className="insp-hint">{t('crop.fieldsNote', { w: activeItem.width, h: activeItem.height })}</p>}
      <p className="insp-hint">{t('crop.howTo')}</p>
      <p className="insp-hint">
        <b>{n === 1 ? t('crop.appliesOne') : t('crop.applies', { n })}</b> {t('crop.batchNote')}
      </p>
      {isMixedScope(scopeItems) && (
        <p className="insp-hint is-warn">{t(crop.aspect.kind === 'free' ? 'crop.mixedFree' : 'crop.mixedLocked')}</p>
      )}
    </InspectorSection>
  );
}
