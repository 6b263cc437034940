import { useState } from 'react';
import { previewEdit } from '../../shell/commands';
import type { EditOptions, EditPreviewResult, ResizeOptions } from '../../shell/types';
import { useQuietRequest } from '../../workspace/hooks/useQuietRequest';
import { ENHANCE_OFF_WAIT_MS, outputInputs, outputWaitMs, type PreviewView } from '../previewLogic';
import type { PreviewStatus } from './useOriginalPreview';

export interface OutputPreview {
  result: EditPreviewResult | null;
  status: PreviewStatus;
  /** the last request failed: the picture shown belongs to older settings */
  stale: boolean;
}

export interface OutputPreviews {
  output: OutputPreview;
  /** the output with enhance switched off, for the "enhance" view */
  enhanceOff: EditPreviewResult | null;
}

export interface OutputInputs {
  path: string | null;
  options: ResizeOptions;
  edit: EditOptions;
  valid: boolean;
  refineVersion: number;
  view: PreviewView;
  /** a watermark drag was committed less than 400 ms ago */
  fastRefresh: boolean;
}

const EMPTY: OutputPreview = { result: null, status: 'idle', stale: false };

/**
 * The pipeline previews of the active picture: "preview_edit" after the
 * inputs have been quiet, and in the "enhance" view the same without enhance.
 * Both are cleared when the picture changes.
 */
export function useOutputPreviews(inp: OutputInputs): OutputPreviews {
  const [path, setPath] = useState(inp.path);
  const [output, setOutput] = useState<OutputPreview>(EMPTY);
  const [enhanceOff, setEnhanceOff] = useState<EditPreviewResult | null>(null);
  if (path !== inp.path) {
    setPath(inp.path);
    setOutput(EMPTY);
    setEnhanceOff(null);
  }

  const wanted = inp.path !== null && inp.view !== 'original' && inp.valid;
  const outputKey = wanted
    ? JSON.stringify([inp.path, inp.options, outputInputs(inp.edit), inp.refineVersion, inp.view, inp.valid])
    : null;
  const { enhance, ...rest } = inp.edit;
  const offEdit: EditOptions = { ...rest, enhance: { ...enhance, enabled: false } };
  // Enhance is off in this request, so none of its settings is part of the key:
  // an enhance slider drag asks only for the output again.
  const offKey =
    wanted && inp.view === 'enhance'
      ? JSON.stringify([inp.path, inp.options, outputInputs(inp.edit, { withEnhance: false }), inp.refineVersion, inp.view])
      : null;

  useQuietRequest<EditPreviewResult>(outputKey, outputWaitMs(inp.fastRefresh, enhance.enabled), {
    run: () => previewEdit(inp.path!, inp.options, inp.edit, 2000),
    sent: () => setOutput((o) => ({ ...o, status: 'loading' })),
    settle: (o) =>
      setOutput((prev) =>
        o.ok ? { result: o.value, status: 'idle', stale: false } : { result: prev.result, status: 'error', stale: true },
      ),
  });

  useQuietRequest<EditPreviewResult>(offKey, ENHANCE_OFF_WAIT_MS, {
    run: () => previewEdit(inp.path!, inp.options, offEdit, 2000),
    settle: (o) => setEnhanceOff(o.ok ? o.value : null),
  });

  // A request that is dropped (view back to "original", options invalid) ends the loading state.
  if (outputKey === null && output.status === 'loading') setOutput({ ...output, status: 'idle' });

  return { output, enhanceOff };
}
