// The ready-made output sizes; one click applies a size to the workspace.
import type { Translate } from '../../i18n';
import { isSizeChosen, ReadyMadeSizes, type ReadyMadeSize } from '../../options';
import type { ResizeOptions } from '../../shell/types';

export interface PresetsViewProps {
  t: Translate;
  options: ResizeOptions;
  onUse(size: ReadyMadeSize): void;
}

export function sizeLabel(size: ReadyMadeSize, t: Translate): string {
  if (size.kind === 'square') return t('pre.square', { n: size.width });
  if (size.kind === 'wide') return t('pre.wide', { w: size.width, h: size.height });
  return t('pre.autoH', { w: size.width });
}

/** The drawn frame: 64 px on the longer side, the size's shape (square when the height is automatic). */
export function frameOf(size: ReadyMadeSize): { width: number; height: number } {
  const ratio = size.height > 0 ? size.width / size.height : 1;
  return ratio >= 1 ? { width: 64, height: 64 / ratio } : { width: 64 * ratio, height: 64 };
}

export function PresetsView({ t, options, onUse }: PresetsViewProps) {
  return (
    <div className="page presets-view">
      <h1>{t('presets.title')}</h1>
      <p className="lead">{t('presets.desc')}</p>
      <h3>{t('pre.builtIn')}</h3>
      <div className="preset-grid">
        {ReadyMadeSizes.map((size) => {
          const inUse = isSizeChosen(options, size);
          const frame = frameOf(size);
          return (
            <div key={size.id} className={inUse ? 'card preset-card in-use' : 'card preset-card'} data-preset={size.id}>
              <div className="preset-frame">
                <span style={{ width: frame.width, height: frame.height }} />
              </div>
              <strong>{sizeLabel(size, t)}</strong>
              <span className="hint">
                {size.height > 0 ? t('pre.sub', { w: size.width, h: size.height }) : t('pre.autoH', { w: size.width })}
              </span>
              <button type="button" className="primary" onClick={() => onUse(size)}>
                {inUse ? `${t('pre.inUse')} · ${t('pre.use')}` : t('pre.use')}
              </button>
            </div>
          );
        })}
      </div>
      <section className="card muted-card">
        <strong>{t('pre.mineTitle')}</strong>
        <p className="hint">{t('pre.mineDesc')}</p>
        <span className="badge">{t('common.comingSoon')}</span>
      </section>
      <p className="hint">{t('pre.note')}</p>
    </div>
  );
}
