import type { Translate } from '../i18n';

/** The update error codes the updater's commands fail with. */
export const UPDATE_ERROR_CODES = [
  'update_not_configured',
  'update_unavailable',
  'update_bad_signature',
  'update_bad_manifest',
  'update_wrong_channel',
  'update_wrong_platform',
  'update_download_failed',
  'update_integrity_failed',
  'update_io_error',
] as const;

const KNOWN: ReadonlySet<string> = new Set(UPDATE_ERROR_CODES);

/** The text of an update error code; any other text, or none, reads as "update_unavailable". */
export function updateErrorText(t: Translate, error: string | null | undefined): string {
  const code = error && KNOWN.has(error) ? error : 'update_unavailable';
  return t(`upd.err.${code}`);
}
