// The page's views, in navigation order.
export type ViewId = 'workspace' | 'ai' | 'jobs' | 'presets' | 'help' | 'settings';

export interface ViewEntry {
  id: ViewId;
  labelKey: string;
  inSidebar: boolean;
}

export const Views: readonly ViewEntry[] = [
  { id: 'workspace', labelKey: 'nav.workspace', inSidebar: true },
  { id: 'ai', labelKey: 'nav.ai', inSidebar: true },
  { id: 'jobs', labelKey: 'nav.jobs', inSidebar: true },
  { id: 'presets', labelKey: 'nav.presets', inSidebar: false },
  { id: 'help', labelKey: 'nav.help', inSidebar: true },
  { id: 'settings', labelKey: 'nav.settings', inSidebar: true },
];
