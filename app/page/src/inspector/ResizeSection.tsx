import type { Translate } from '../i18n';
import type { CropOptions, ResizeOptions, ScannedImage } from '../shell/types';
import { croppedSize } from '../options';
import { formatDims } from '../format';
import { InspectorSection } from './InspectorSection';
import { InspectorSubsection } from './InspectorSubsection';
import { ColorField } from './controls/ColorField';
import { Check } from './controls/Choice';
import { QuickSizeChips } from './controls/QuickSizeChips';
import { SizeField } from './controls/SizeField';
import { resizeSummary } from './summaries';

export interface ResizeSectionProps {
  options: ResizeOptions;
  setOptions(patch: Partial<ResizeOptions>): void;
  valid: boolean;
  crop: CropOptions;
  activeItem: ScannedImage | null;
  result: [number, number] | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  advOpen: boolean;
  setAdvOpen(open: boolean): void;
  onOpenPresets(): void;
  t: Translate;
}

export function ResizeSection(p: ResizeSectionProps) {
  const { options: o, setOptions, valid, crop, activeItem, result, t } = p;
  const modes = o.keepAspect && o.width > 0 && o.height > 0;
  const jpeg = o.format === 'jpeg';
  return (
    <InspectorSection icon="resize" title={t('tools.resize')} summary={resizeSummary(o, t)} open={p.open} onOpenChange={p.onOpenChange} t={t}>
      <h3 className="insp-small">{t('acc.basic')}</h3>
      <QuickSizeChips
        label={t('rs.quick')}
        width={o.width}
        height={o.height}
        onPick={(width, height) => setOptions({ width, height })}
      >
        <button type="button" className="insp-chip is-link" onClick={p.onOpenPresets}>
          {t('rs.allPresets')}
        </button>
      </QuickSizeChips>
      <div className="insp-row2">
        <SizeField label={t('rs.width')} value={o.width} placeholder={t('rs.auto')} onChange={(width) => setOptions({ width })} />
        <SizeField label={t('rs.height')} value={o.height} placeholder={t('rs.auto')} onChange={(height) => setOptions({ height })} />
      </div>
      {!valid && <p className="insp-hint is-error">{t('rs.invalid')}</p>}
      <Check label={t('rs.lock')} checked={o.keepAspect} onChange={(keepAspect) => setOptions({ keepAspect })} />
      {modes && (
        <>
          <div className="insp-label">{t('rs.mode')}</div>
          <div className="insp-cards" role="radiogroup" aria-label={t('rs.mode')}>
            {(['fit', 'fill', 'pad'] as const).map((m) => (
              <button key={m} type="button" role="radio" aria-checked={o.mode === m} className="insp-card" onClick={() => setOptions({ mode: m })}>
                <b>{t(`rs.${m}`)}</b>
                <span>{t(`rs.${m}Desc`)}</span>
              </button>
            ))}
          </div>
          {o.mode === 'pad' && (
            <>
              <ColorField label={t('rs.padColor')} value={o.padColor} onChange={(padColor) => setOptions({ padColor })} />
              <Check
                label={t('rs.transparent')}
                checked={o.padTransparent && !jpeg}
                disabled={jpeg}
                onChange={(padTransparent) => setOptions({ padTransparent })}
              />
              {jpeg && <p className="insp-hint">{t('rs.transparentJpeg')}</p>}
            </>
          )}
        </>
      )}
      <InspectorSubsection title={t('acc.advanced')} open={p.advOpen} onOpenChange={p.setAdvOpen}>
        <Check label={t('rs.upscale')} checked={o.allowUpscale} onChange={(allowUpscale) => setOptions({ allowUpscale })} />
      </InspectorSubsection>
      {activeItem && result && (
        <div className="insp-result">
          <div className="insp-label">{t('rs.result')}</div>
          <b>
            {formatDims(activeItem.width, activeItem.height)}
            {crop.enabled && ` → ${t('crop.resultCrop')} ${formatDims(...croppedSize(activeItem.width, activeItem.height, crop))}`}
            {` → ${formatDims(result[0], result[1])}`}
          </b>
          <p className="insp-hint">{t('rs.resultNote')}</p>
        </div>
      )}
    </InspectorSection>
  );
}
