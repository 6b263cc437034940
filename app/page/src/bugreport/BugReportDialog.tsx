// The bug-report sheet: the user writes what happened, sees the exact document
// that would be shared, and sends, saves or mails that very text. The document
// is built natively; this dialog only passes back the text it showed.
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import type { Translate } from '../i18n';
import { useKeyLayer } from '../layout/keyLayers';
import {
  bugReportConfig,
  bugReportOpenMail,
  bugReportPreview,
  bugReportSave,
  bugReportSubmit,
  revealInFinder,
} from '../shell/commands';
import type { BugReportConfig } from '../shell/types';
import { bugErrorText } from './bugErrorText';
import './bugreport.css';

/** Longest description or steps text, in characters. */
export const FIELD_MAX = 4000;

/** A success line; the saved-file one stays until another success replaces it. */
interface Info {
  text: string;
  savedFile: boolean;
}

export interface BugReportDialogProps {
  t: Translate;
  lang: 'th' | 'en';
  onClose: () => void;
}

export function BugReportDialog({ t, lang, onClose }: BugReportDialogProps) {
  const [config, setConfig] = useState<BugReportConfig | null>(null);
  const [description, setDescription] = useState('');
  const [steps, setSteps] = useState('');
  const [includeDiagnostics, setIncludeDiagnostics] = useState(false);
  const [preview, setPreview] = useState<string | null>(null);
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [info, setInfo] = useState<Info | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  // False once the dialog is gone: replies that come later are dropped.
  const live = useRef(true);
  // Raised by every edit, so a preview asked for older input is not shown.
  const inputVersion = useRef(0);
  const descRef = useRef<HTMLTextAreaElement>(null);
  const ids = useId();

  useEffect(() => {
    live.current = true;
    bugReportConfig().then(
      (c) => live.current && setConfig(c),
      () => undefined,
    );
    descRef.current?.focus();
    return () => {
      live.current = false;
    };
  }, []);

  // The dialog is the topmost key layer; Escape closes it at any time.
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const onKey = useCallback((e: KeyboardEvent) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    closeRef.current();
  }, []);
  useKeyLayer(true, onKey);

  const edited = () => {
    inputVersion.current += 1;
    setPreview(null);
    setConsent(false);
    setInfo(null);
    setError(null);
  };

  /** Busy while `task` runs; its failure becomes the error line. */
  const run = useCallback(async (task: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    // Where the report was saved stays true whatever is tried next.
    setInfo((i) => (i?.savedFile ? i : null));
    try {
      await task();
    } catch (err) {
      if (live.current) setError(bugErrorText(t, err));
    } finally {
      if (live.current) setBusy(false);
    }
  }, [t]);

  const doPreview = () =>
    run(async () => {
      const asked = inputVersion.current;
      const text = await bugReportPreview({ description, steps, includeDiagnostics, lang });
      if (!live.current || asked !== inputVersion.current) return;
      setPreview(text);
      setConsent(false);
    });

  const doSend = (report: string) =>
    run(async () => {
      const id = await bugReportSubmit(report);
      if (!live.current) return;
      setInfo({ text: id ? `${t('bug.sent')} ${t('bug.sentId', { id })}` : t('bug.sent'), savedFile: false });
    });

  const doSave = (report: string) =>
    run(async () => {
      const path = await bugReportSave(report);
      if (!live.current) return;
      setSaved(path);
      setInfo({ text: t('bug.saved', { path }), savedFile: true });
    });

  const doMail = (report: string) =>
    run(async () => {
      await bugReportOpenMail(report, saved ?? undefined);
    });

  const showSaved = (path: string) => {
    revealInFinder(path).catch(() => undefined);
  };

  const blank = description.trim() === '';
  // A build without a support address offers no mail route: no address to
  // name and no mail link that could reach anyone. Until the configuration
  // is known (or when asking for it failed) mailing stays offered.
  const supportEmail = config?.supportEmail.trim() ?? '';
  const canMail = config === null || supportEmail !== '';

  return (
    <div className="bug-veil">
      <div className="bug-dialog" role="dialog" aria-modal="true" aria-labelledby={`${ids}-title`}>
        <h2 id={`${ids}-title`}>{t('bug.title')}</h2>
        <p className="bug-muted">{t('bug.intro')}</p>

        <label className="bug-field">
          <span>{t('bug.desc')}</span>
          <textarea
            ref={descRef}
            rows={4}
            maxLength={FIELD_MAX}
            value={description}
            onChange={(e) => {
              setDescription(e.target.value.slice(0, FIELD_MAX));
              edited();
            }}
          />
        </label>
        <label className="bug-field">
          <span>{t('bug.steps')}</span>
          <textarea
            rows={3}
            maxLength={FIELD_MAX}
            value={steps}
            onChange={(e) => {
              setSteps(e.target.value.slice(0, FIELD_MAX));
              edited();
            }}
          />
        </label>
        <label className="bug-check">
          <input
            type="checkbox"
            checked={includeDiagnostics}
            onChange={(e) => {
              setIncludeDiagnostics(e.target.checked);
              edited();
            }}
          />
          <span>{t('bug.diag')}</span>
        </label>
        <p className="bug-small bug-muted">{t('bug.diagHint')}</p>
        <p className="bug-small bug-muted">{t('bug.never')}</p>

        <div className="bug-actions">
          <button type="button" onClick={doPreview} disabled={busy || blank}>
            {t('bug.preview')}
          </button>
        </div>

        {preview !== null && (
          <>
            <pre className="bug-preview" tabIndex={0}>
              {preview}
            </pre>
            {config?.endpoint && (
              <label className="bug-check">
                <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
                <span>{t('bug.consent')}</span>
              </label>
            )}
            {config && !config.endpoint && (
              <p className="bug-notice">
                {supportEmail !== '' ? t('bug.noEndpoint', { mail: supportEmail }) : t('bug.err.bug_not_configured')}
              </p>
            )}
            <div className="bug-actions">
              {config?.endpoint && (
                <button type="button" className="primary" onClick={() => doSend(preview)} disabled={busy || !consent}>
                  {busy ? t('bug.sending') : t('bug.send')}
                </button>
              )}
              <button type="button" onClick={() => doSave(preview)} disabled={busy}>
                {t('bug.save')}
              </button>
              {canMail && (
                <button type="button" onClick={() => doMail(preview)} disabled={busy}>
                  {t('bug.mail')}
                </button>
              )}
              {saved && (
                <button type="button" onClick={() => showSaved(saved)}>
                  {t('bug.openFolder')}
                </button>
              )}
            </div>
          </>
        )}

        <p className="bug-info" role="status">
          {info?.text}
        </p>
        {error && (
          <p className="bug-error" role="alert">
            {error}
          </p>
        )}
        <div className="bug-actions is-end">
          <button type="button" onClick={onClose}>
            {t('bug.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
