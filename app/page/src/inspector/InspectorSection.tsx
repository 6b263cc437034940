// The collapsible frame of every tool in the inspector: an optional on/off
// switch, a head that opens and closes it with the title and a one-line
// summary, and the content. A section whose switch is off is dimmed.
import { useEffect, useRef, type ReactNode } from 'react';
import type { Translate } from '../i18n';
import { SectionIcon, type SectionIconName } from './SectionIcon';

export interface SectionToggle {
  checked: boolean;
  disabled?: boolean;
  onChange(v: boolean): void;
}

export interface InspectorSectionProps {
  icon: SectionIconName;
  title: string;
  summary: string;
  toggle?: SectionToggle;
  open: boolean;
  onOpenChange(open: boolean): void;
  t: Translate;
  children?: ReactNode;
}

const smooth = () =>
  typeof window.matchMedia === 'function' && !window.matchMedia('(prefers-reduced-motion: reduce)').matches;

export function InspectorSection({ icon, title, summary, toggle, open, onOpenChange, t, children }: InspectorSectionProps) {
  const ref = useRef<HTMLElement>(null);
  const wasOpen = useRef(open);

  // Opened by the user or another view (not when first shown open): bring it into view.
  useEffect(() => {
    if (open && !wasOpen.current) {
      const id = requestAnimationFrame(() =>
        ref.current?.scrollIntoView?.({ block: 'nearest', behavior: smooth() ? 'smooth' : 'auto' }),
      );
      wasOpen.current = open;
      return () => cancelAnimationFrame(id);
    }
    wasOpen.current = open;
  }, [open]);

  const off = toggle !== undefined && !toggle.checked;
  return (
    <section ref={ref} className={`insp-sec${open ? ' is-open' : ''}${off ? ' is-off' : ''}`} data-section={icon}>
      <div className="insp-head">
        {toggle && (
          <input
            type="checkbox"
            className="insp-switch"
            checked={toggle.checked}
            disabled={toggle.disabled}
            title={t('acc.toggle', { name: title })}
            aria-label={t('acc.toggle', { name: title })}
            onChange={(e) => toggle.onChange(e.target.checked)}
          />
        )}
        <button
          type="button"
          className="insp-head-btn"
          aria-expanded={open}
          aria-label={t('acc.show', { name: title })}
          onClick={() => onOpenChange(!open)}
        >
          <SectionIcon name={icon} />
          <span className="insp-titles">
            <b className="insp-title">{title}</b>
            <span className="insp-summary">{summary}</span>
          </span>
          <span className="insp-chevron" aria-hidden="true">
            ▾
          </span>
        </button>
      </div>
      {open && (
        <div className="insp-body">
          {off && !toggle.disabled && <p className="insp-hint">{t('acc.offHint')}</p>}
          {children}
        </div>
      )}
    </section>
  );
}
