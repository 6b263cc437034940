import { useEffect, useState } from 'react';
import { anyLayerOpen } from '../../layout/keyLayers';

const TYPING = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON']);

/**
 * Space or Alt held (while `active`, not while typing and not while a dialog
 * is open above the workspace) lets presses on the crop frame pan the stage
 * instead. Releasing either key, or the window losing focus, ends it.
 * @param active whether crop is on
 */
export function usePanMode(active: boolean): boolean {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!active) {
      setOn(false);
      return;
    }
    const down = (e: KeyboardEvent) => {
      if (e.code !== 'Space' && e.key !== 'Alt') return;
      if (anyLayerOpen()) return; // a dialog or the mask editor above the workspace owns the keys
      const target = e.target as HTMLElement | null;
      if (target && (TYPING.has(target.tagName) || target.isContentEditable)) return;
      if (e.code === 'Space') e.preventDefault();
      setOn(true);
    };
    const up = (e: KeyboardEvent) => {
      if (e.code === 'Space' || e.key === 'Alt') setOn(false);
    };
    const blur = () => setOn(false);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
      window.removeEventListener('blur', blur);
    };
  }, [active]);
  return on;
}
