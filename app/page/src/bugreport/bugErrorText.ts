import type { Translate } from '../i18n';

/** The error codes of the bug-report commands. */
export const BUG_ERROR_CODES = [
  'bug_empty',
  'bug_send_failed',
  'bug_save_failed',
  'bug_mail_failed',
  'bug_not_configured',
  'bug_invalid',
] as const;

const KNOWN: ReadonlySet<string> = new Set(BUG_ERROR_CODES);

/** The text of a bug-report failure; anything but the six codes reads as "bug_send_failed". */
export function bugErrorText(t: Translate, failure: unknown): string {
  const code = typeof failure === 'string' && KNOWN.has(failure) ? failure : 'bug_send_failed';
  return t(`bug.err.${code}`);
}
