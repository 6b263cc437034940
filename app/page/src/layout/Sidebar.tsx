// The navigation column: brand, one button per view and the version.
import logo96 from '../assets/logo-96.png';
import logo192 from '../assets/logo-192.png';
import type { Translate } from '../i18n';
import { NavIcon } from './icons';
import { Views, type ViewId } from './views';

export const APP_VERSION = '0.1.0';

export interface SidebarProps {
  view: ViewId;
  onChange(view: ViewId): void;
  t: Translate;
  /** an export is running or cancelling */
  jobRunning: boolean;
}

export function Sidebar({ view, onChange, t, jobRunning }: SidebarProps) {
  return (
    <nav className="sidebar">
      <div className="brand">
        <img src={logo96} srcSet={`${logo96} 1x, ${logo192} 2x`} width={34} height={34} alt="" draggable={false} />
        <span className="brand-name">QD Vanteq</span>
      </div>
      <ul className="nav-list">
        {Views.filter((v) => v.inSidebar).map((v) => (
          <li key={v.id}>
            <button
              type="button"
              className={v.id === view ? 'nav-button current' : 'nav-button'}
              aria-current={v.id === view ? 'page' : undefined}
              data-view={v.id}
              onClick={() => onChange(v.id)}
            >
              <NavIcon view={v.id} />
              <span>{t(v.labelKey)}</span>
              {v.id === 'jobs' && jobRunning && <span className="pulse-dot" aria-hidden="true" />}
            </button>
          </li>
        ))}
      </ul>
      <footer className="sidebar-footer">v{APP_VERSION}</footer>
    </nav>
  );
}
