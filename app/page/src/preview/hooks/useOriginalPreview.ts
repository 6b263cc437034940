import { useEffect, useRef, useState } from 'react';
import { getPreview } from '../../shell/commands';
import type { PreviewResult } from '../../shell/types';

export type PreviewStatus = 'idle' | 'loading' | 'error';

export interface OriginalPreview {
  result: PreviewResult | null;
  status: PreviewStatus;
}

/**
 * The display-sized original of the active picture, asked once per picture.
 * @param path the active picture's path, or null
 */
export function useOriginalPreview(path: string | null): OriginalPreview {
  const [state, setState] = useState<OriginalPreview & { path: string | null }>({ path, result: null, status: 'idle' });
  const counter = useRef(0);

  useEffect(() => {
    const mine = ++counter.current;
    if (path === null) {
      setState({ path, result: null, status: 'idle' });
      return;
    }
    setState({ path, result: null, status: 'loading' });
    getPreview(path, 2000).then(
      (result) => {
        if (mine === counter.current) setState({ path, result, status: 'idle' });
      },
      () => {
        if (mine === counter.current) setState({ path, result: null, status: 'error' });
      },
    );
  }, [path]);

  // Until the effect has run for a new picture, nothing of the old one shows.
  if (state.path !== path) return { result: null, status: path === null ? 'idle' : 'loading' };
  return state;
}
