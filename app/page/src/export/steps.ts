// The four steps above the workspace and the state of each, from the number of
// pictures, the inspector tab, the output folder and the running job.

export type StepId = 'import' | 'edit' | 'preview' | 'export';
export type StepState = 'done' | 'current' | 'todo';

export interface Step {
  id: StepId;
  state: StepState;
  /** Text key of the step's label. */
  textKey: string;
  /** Placeholder values of the label. */
  vars?: Record<string, number>;
}

export interface StepInput {
  count: number;
  tab: 'edit' | 'export';
  hasFolder: boolean;
  running: boolean;
}

export function stepStates({ count, tab, hasFolder, running }: StepInput): Step[] {
  const any = count > 0;
  const onExport = tab === 'export';
  let exportKey = 'step.export';
  if (running) exportKey = 'step.exportRunning';
  else if (any && onExport && !hasFolder) exportKey = 'step.exportFolder';
  return [
    any
      ? { id: 'import', state: 'done', textKey: 'step.importN', vars: { n: count } }
      : { id: 'import', state: 'current', textKey: 'step.import' },
    { id: 'edit', state: any ? (onExport ? 'done' : 'current') : 'todo', textKey: 'step.edit' },
    { id: 'preview', state: any && onExport ? 'done' : 'todo', textKey: 'step.preview' },
    { id: 'export', state: any && onExport ? 'current' : 'todo', textKey: exportKey },
  ];
}
