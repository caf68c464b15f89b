// The settings' `workbench` block with the defaults every reader uses when it (or one of its
// fields) is missing. Pure.

export interface WorkbenchSettings {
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

export function workbenchOf(settings: Record<string, unknown> | null | undefined): WorkbenchSettings {
  const block = settings?.workbench;
  const given = typeof block === 'object' && block !== null && !Array.isArray(block) ? block : {};
  return { ...WORKBENCH_DEFAULTS, ...(given as Partial<WorkbenchSettings>) };
}
