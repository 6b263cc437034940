// The eight section icons: 24 × 24 line drawings shown at 16 pixels.
export type SectionIconName = 'refine' | 'autocenter' | 'crop' | 'enhance' | 'resize' | 'wm' | 'compress' | 'rename';

const PATHS: Record<SectionIconName, string> = {
  refine: 'M12 4a4 4 0 100 8 4 4 0 000-8z M5 20c0-3.5 3-6 7-6s7 2.5 7 6 M17 3l1 2 2 1-2 1-1 2-1-2-2-1 2-1z',
  autocenter: 'M4 8V4h4 M16 4h4v4 M20 16v4h-4 M8 20H4v-4 M9 9h6v6H9z',
  crop: 'M6 2v16h16 M2 6h16v16',
  enhance: 'M12 3v2 M12 19v2 M3 12h2 M19 12h2 M5.6 5.6l1.4 1.4 M17 17l1.4 1.4 M5.6 18.4L7 17 M17 7l1.4-1.4 M12 8a4 4 0 100 8 4 4 0 000-8z',
  resize: 'M4 14v6h6 M20 10V4h-6 M4 20l7-7 M20 4l-7 7',
  wm: 'M4 5h16v14H4z M8 15l2.5-6 2.5 6 M8.8 13h3.4 M15 9v6',
  compress: 'M8 3v5H3 M16 3v5h5 M8 21v-5H3 M16 21v-5h5',
  rename: 'M4 7h10 M4 12h7 M4 17h5 M14 19l1-4 6-6 3 3-6 6z',
};

export function SectionIcon({ name }: { name: SectionIconName }) {
  return (
    <svg className="insp-icon" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor"
      strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={PATHS[name]} />
    </svg>
  );
}
