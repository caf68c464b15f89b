// The settings' `workbench` block with the defaults every reader uses when it (or one of its
// fields) is missing. Pure.
import type { SettingsRecord, WorkbenchBlock } from '../bridge/records';

export interface WorkbenchSettings extends WorkbenchBlock {
  model: string;
  lowfx: boolean;
  showSent: boolean;
  guided: boolean;
  closeToTray: boolean;
  memoShortcut: string;
  trayHinted: boolean;
  picks?: Record<string, unknown>;
  zoom?: number;
  autoUpdate: boolean;
  [more: string]: unknown;
}

export const WORKBENCH_DEFAULTS: WorkbenchSettings = {
  model: 'auto',
  lowfx: false,
  showSent: false,
  guided: false,
  closeToTray: true,
  memoShortcut: 'Ctrl+Alt+M',
  trayHinted: false,
  autoUpdate: true,
};

export function workbenchOf(settings: SettingsRecord | null | undefined): WorkbenchSettings {
  const block: unknown = settings?.workbench;
  const given = typeof block === 'object' && block !== null && !Array.isArray(block) ? block : {};
  return { ...WORKBENCH_DEFAULTS, ...given };
}
