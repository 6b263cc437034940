import type { ReactNode } from 'react';

export interface InspectorSubsectionProps {
  title: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  children?: ReactNode;
}

/** A small collapsible group inside a section. */
export function InspectorSubsection({ title, open, onOpenChange, children }: InspectorSubsectionProps) {
  return (
    <div className={`insp-sub${open ? ' is-open' : ''}`}>
      <button type="button" className="insp-sub-btn" aria-expanded={open} onClick={() => onOpenChange(!open)}>
        <span className="insp-chevron" aria-hidden="true">
          ▸
        </span>
        {title}
      </button>
      {open && <div className="insp-sub-body">{children}</div>}
    </div>
  );
}
