import { useEffect, useId, useState } from 'react';
import type { BatchEstimate, EditOptions, ResizeOptions } from '../../shell/types';
import { estimateBatch } from '../../shell/commands';
import { formatBytes } from '../../format';
import { readStored, writeStored } from '../../state/storage';
import { useQuietRequest } from '../../workspace/hooks/useQuietRequest';
import { InspectorSection } from '../InspectorSection';
import {
  DEFAULT_DRAFT,
  DRAFT_KEY,
  UNIT_BYTES,
  changeUnit,
  firstDraft,
  leaveField,
  readTarget,
  type SizeDraft,
  type SizeUnit,
} from '../compressTarget';
import { compressSummary } from '../summaries';
import type { PanelProps } from './panelProps';

export interface CompressPanelProps extends PanelProps {
  options: ResizeOptions;
  valid: boolean;
  scopePaths: string[];
  /** the scope as one text: every path, so any change of it asks again */
  scopeKey: string;
}

const readStoredDraft = () => readStored(DRAFT_KEY);
const storeDraft = (d: SizeDraft) => writeStored(DRAFT_KEY, d);

/** Every part of the edit record that changes the output bytes (rename only changes names). */
export function estimateKey(scopeKey: string, options: ResizeOptions, edit: EditOptions): string {
  const { rename: _rename, ...bytes } = edit;
  return JSON.stringify([scopeKey, options, bytes]);
}

export function CompressPanel({ edit, setEdit, open, onOpenChange, t, options, valid, scopePaths, scopeKey }: CompressPanelProps) {
  const target = edit.compress.targetBytes;
  const [draft, setDraft] = useState<SizeDraft>(() => firstDraft(target, readStoredDraft()));
  const [estimate, setEstimate] = useState<BatchEstimate | null>(null);
  const [estimating, setEstimating] = useState(false);
  const fieldId = useId();
  const unitId = useId();

  const setTarget = (targetBytes: number | null) => setEdit({ ...edit, compress: { ...edit.compress, targetBytes } });

  // A target changed elsewhere (a loaded preset, another view): keep the draft only if it still reads as it.
  useEffect(() => {
    if (target === null) return;
    setDraft((d) => (readTarget(d.text, d.unit) === target ? d : firstDraft(target, readStoredDraft())));
  }, [target]);

  const lossless = options.format === 'png' || options.format === 'webp';
  const key = open && valid && scopePaths.length > 0 ? estimateKey(scopeKey, options, edit) : null;
  useQuietRequest<BatchEstimate>(key, 700, {
    run: () => estimateBatch(scopePaths, options, edit),
    waiting: () => setEstimating(true),
    settle: (o) => {
      setEstimating(false);
      setEstimate(o.ok ? o.value : null);
    },
  });
  useEffect(() => {
    if (key === null) {
      setEstimate(null);
      setEstimating(false);
    }
  }, [key]);

  const type = (text: string) => {
    const next = { ...draft, text };
    setDraft(next);
    const read = readTarget(text, draft.unit);
    if (read === null) return;
    storeDraft(next);
    if (target !== null) setTarget(read);
  };
  const pickUnit = (unit: SizeUnit) => {
    const next = changeUnit(draft, unit, target);
    setDraft(next);
    storeDraft(next);
    const read = readTarget(next.text, unit);
    if (target !== null && read !== null && read !== target) setTarget(read);
  };
  const toggle = (on: boolean) => {
    if (!on) return setTarget(null);
    const read = readTarget(draft.text, draft.unit);
    if (read !== null) return setTarget(read);
    setDraft(DEFAULT_DRAFT);
    storeDraft(DEFAULT_DRAFT);
    setTarget(300 * UNIT_BYTES.KB);
  };

  return (
    <InspectorSection
      icon="compress"
      title={t('rs.secCompress')}
      summary={compressSummary(edit.compress, options.format, t)}
      toggle={{ checked: target !== null, disabled: lossless, onChange: toggle }}
      open={open}
      onOpenChange={onOpenChange}
      t={t}
    >
      {options.format === 'png' && <p className="insp-hint">{t('cp.pngNote')}</p>}
      {options.format === 'webp' && <p className="insp-hint">{t('rs.webpLossless')}</p>}
      {!lossless && (
        <>
          <div className="insp-field">
            <label htmlFor={fieldId}>{t('cp.max')}</label>
            <span className="insp-input-unit">
              <input
                id={fieldId}
                type="number"
                min={0}
                step="any"
                aria-label={t('cp.max')}
                value={draft.text}
                onChange={(e) => type(e.target.value)}
                onBlur={() => setDraft(leaveField(draft, target))}
              />
              <select id={unitId} aria-label={t('cp.max')} value={draft.unit} onChange={(e) => pickUnit(e.target.value as SizeUnit)}>
                <option value="KB">KB</option>
                <option value="MB">MB</option>
              </select>
            </span>
          </div>
          <p className="insp-hint">{t('cp.hintTarget')}</p>
          {options.format === 'source' && <p className="insp-hint">{t('cp.sourceNote')}</p>}
          {target === null && <p className="insp-hint">{t('acc.cpTurnOn')}</p>}
        </>
      )}
      {scopePaths.length > 0 && valid && (
        <div className="insp-result" aria-live="polite">
          {estimating && !estimate && <span>{t('cp.estimating')}</span>}
          {estimate && estimate.sampled > 0 && (
            <>
              <b>
                {t(estimate.files === 1 ? 'cp.estimateOne' : 'cp.estimate', {
                  out: `≈ ${formatBytes(estimate.estimatedBytes)}`,
                  inp: formatBytes(estimate.inputBytes),
                  n: estimate.files,
                })}
              </b>
              <p className="insp-hint">{t('cp.estimateNote', { k: estimate.sampled })}</p>
              {estimate.missedInSample > 0 && <p className="insp-hint is-warn">{t('cp.missed', { n: estimate.missedInSample })}</p>}
            </>
          )}
        </div>
      )}
    </InspectorSection>
  );
}
