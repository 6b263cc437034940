// The shell's native open dialog.
import { call } from './bridge';

export const SHELL_DIALOG_OPEN = 'shell:dialog.open';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/**
 * Asks the user for files or a folder. Null when cancelled; one path, or with
 * `multiple` a list of paths.
 */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return call<string | string[] | null>(SHELL_DIALOG_OPEN, {
    multiple: options.multiple ?? false,
    directory: options.directory ?? false,
    title: options.title,
    filters: options.filters ?? [],
  });
}
