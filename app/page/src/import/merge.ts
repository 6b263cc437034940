// Adding the pictures of one "scan_paths" reply to the list. Two imports may
// run at once; each adds, when its reply arrives, only the paths the list does
// not hold at that moment, so no path is ever listed twice.
import type { Translate } from '../i18n';
import type { Rejected, ScannedImage, ScanResult } from '../shell/types';

export interface Notice {
  kind: 'info' | 'error';
  text: string;
}

/** The notice lists at most this many rejected files. */
export const REJECTED_SHOWN = 100;

export function newItems(list: readonly ScannedImage[], reply: ScanResult): ScannedImage[] {
  const held = new Set(list.map((i) => i.path));
  const added: ScannedImage[] = [];
  for (const item of reply.items) {
    if (held.has(item.path)) continue;
    held.add(item.path);
    added.push(item);
  }
  return added;
}

export function importNotice(added: number, rejected: readonly Rejected[], t: Translate): Notice {
  let text = t('ws.imported', { n: added });
  if (rejected.length > 0) text += ` · ${t('ws.skipped', { n: rejected.length })}`;
  return { kind: rejected.length > 0 && added === 0 ? 'error' : 'info', text };
}

export const IMAGE_FILTER = {
  name: 'Images',
  extensions: ['jpg', 'jpeg', 'png', 'webp', 'JPG', 'JPEG', 'PNG', 'WEBP'],
};
