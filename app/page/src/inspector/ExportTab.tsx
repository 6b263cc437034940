import type { Translate } from '../i18n';
import type { FormatChoice, PngLevel, ResizeOptions } from '../shell/types';
import { ellipsizeMiddle } from '../format';
import { Check } from './controls/Choice';

export interface ExportTabProps {
  options: ResizeOptions;
  setOptions(patch: Partial<ResizeOptions>): void;
  outDir: string | null;
  onChooseOutDir(): void;
  t: Translate;
}

export function ExportTab({ options: o, setOptions, outDir, onChooseOutDir, t }: ExportTabProps) {
  const jpegLike = o.format === 'jpeg' || o.format === 'source';
  return (
    <div className="insp-export">
      <h2>{t('rs.secExport')}</h2>
      <label className="insp-field is-wide">
        <span>{t('rs.format')}</span>
        <select value={o.format} onChange={(e) => setOptions({ format: e.target.value as FormatChoice })}>
          <option value="source">{t('rs.formatSource')}</option>
          <option value="jpeg">JPEG</option>
          <option value="png">PNG</option>
          <option value="webp">WebP</option>
        </select>
      </label>
      {jpegLike && (
        <div className="insp-wmslider">
          <label>
            <span>
              {t('rs.quality')}: <b>{o.quality}</b>
            </span>
            <input type="range" min={40} max={100} step={1} value={o.quality} onChange={(e) => setOptions({ quality: Number(e.target.value) })} />
          </label>
        </div>
      )}
      {(o.format === 'png' || o.format === 'source') && (
        <label className="insp-field is-wide">
          <span>{t('rs.pngLevel')}</span>
          <select value={o.pngLevel} onChange={(e) => setOptions({ pngLevel: e.target.value as PngLevel })}>
            <option value="fast">{t('rs.pngFast')}</option>
            <option value="balanced">{t('rs.pngBalanced')}</option>
            <option value="smallest">{t('rs.pngSmallest')}</option>
          </select>
        </label>
      )}
      {(o.format === 'webp' || o.format === 'source') && <p className="insp-hint">{t('rs.webpLossless')}</p>}
      <Check label={t('rs.suffix')} checked={o.nameSuffix} onChange={(nameSuffix) => setOptions({ nameSuffix })} />
      <div className="insp-label">{t('rs.folder')}</div>
      <div className="insp-folder">
        {outDir ? (
          <span className="insp-path" title={outDir}>
            {ellipsizeMiddle(outDir, 34)}
          </span>
        ) : (
          <span className="insp-path is-muted">{t('rs.noFolder')}</span>
        )}
        <button type="button" onClick={onChooseOutDir}>
          {t('rs.choose')}
        </button>
      </div>
      <p className="insp-hint">{t('rs.safe')}</p>
    </div>
  );
}
