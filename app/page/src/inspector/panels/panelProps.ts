import type { Translate } from '../../i18n';
import type { EditOptions } from '../../shell/types';

/** What every tool panel receives. */
export interface PanelProps {
  edit: EditOptions;
  setEdit(next: EditOptions): void;
  open: boolean;
  onOpenChange(open: boolean): void;
  t: Translate;
}
