// The sidebar's line icons, one path each in a 24 × 24 box.
import type { ViewId } from './views';

const PATHS: Record<ViewId, string> = {
  workspace: 'M3 5h18v14H3z M3 15l5-5 4 4 3-3 6 6',
  ai: 'M12 3l2 5 5 2-5 2-2 5-2-5-5-2 5-2z M19 15l1 2 2 1-2 1-1 2-1-2-2-1 2-1z',
  jobs: 'M4 6h16 M4 12h16 M4 18h10 M18 17l2 2 3-4',
  presets: 'M5 4h14v16H5z M9 9h6 M9 13h6 M9 17h3',
  help: 'M12 21a9 9 0 100-18 9 9 0 000 18z M9.5 9.5a2.5 2.5 0 115 0c0 1.5-2.5 2-2.5 4 M12 17h.01',
  settings:
    'M12 15a3 3 0 100-6 3 3 0 000 6z M19 12l2-1-2-4-2 1-2-1V5h-4v2l-2 1-2-1-2 4 2 1v2l-2 1 2 4 2-1 2 1v2h4v-2l2-1 2 1 2-4-2-1z',
};

export function NavIcon({ view }: { view: ViewId }) {
  return (
    <svg
      width={18}
      height={18}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={PATHS[view]} />
    </svg>
  );
}
