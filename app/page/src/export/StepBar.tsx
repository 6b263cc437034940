// The row of four steps above the workspace: Import, Edit, Preview, Export.
import type { Translate } from '../i18n';
import { stepStates } from './steps';
import './export.css';

export interface StepBarProps {
  /** Number of imported pictures. */
  count: number;
  /** The inspector's tab. */
  tab: 'edit' | 'export';
  /** An output folder is chosen. */
  hasFolder: boolean;
  /** A job is running or cancelling. */
  running: boolean;
  t: Translate;
}

export function StepBar({ count, tab, hasFolder, running, t }: StepBarProps) {
  const steps = stepStates({ count, tab, hasFolder, running });
  return (
    <ol className="stepbar" aria-label={t('step.label')}>
      {steps.map((step, i) => (
        <li
          key={step.id}
          className={`stepbar-step is-${step.state}`}
          data-step={step.id}
          aria-current={step.state === 'current' ? 'step' : undefined}
        >
          <span className="stepbar-marker" aria-hidden="true">
            {step.state === 'done' ? '✓' : i + 1}
          </span>
          <span className="stepbar-text">{t(step.textKey, step.vars)}</span>
        </li>
      ))}
    </ol>
  );
}
