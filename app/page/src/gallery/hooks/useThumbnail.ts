import { useEffect, useState } from 'react';
import { SKIPPED, thumbnailLoader, type ThumbnailLoader } from '../thumbnailLoader';

export interface ThumbState {
  /** the data URL, or undefined while it loads (or after a failure) */
  thumb: string | undefined;
  /** the failure's text, or undefined */
  error: string | undefined;
}

/**
 * The thumbnail of one gallery cell. A cached picture shows at once and costs
 * no want count; otherwise the cell wants the path while it is mounted, so a
 * cell that scrolls away before its turn costs no command.
 * @param path the picture's path
 * @param loader the page's loader (tests pass their own)
 */
export function useThumbnail(path: string, loader: ThumbnailLoader = thumbnailLoader()): ThumbState {
  const [state, setState] = useState<ThumbState & { path: string }>(() => ({
    path,
    thumb: loader.cached(path),
    error: undefined,
  }));

  useEffect(() => {
    const hit = loader.cached(path);
    if (hit !== undefined) {
      setState({ path, thumb: hit, error: undefined });
      return;
    }
    setState({ path, thumb: undefined, error: undefined });
    let current = true;
    loader.want(path);
    loader.request(path).then(
      (url) => {
        if (current) setState({ path, thumb: url, error: undefined });
      },
      (reason: unknown) => {
        if (current && reason !== SKIPPED) setState({ path, thumb: undefined, error: String(reason) });
      },
    );
    return () => {
      current = false;
      loader.unwant(path);
    };
  }, [path, loader]);

  // A path change shows nothing stale while the effect catches up.
  if (state.path !== path) return { thumb: loader.cached(path), error: undefined };
  return { thumb: state.thumb, error: state.error };
}
