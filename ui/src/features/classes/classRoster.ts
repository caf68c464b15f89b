// The class and roster actions as a part of the page store: the store's own fields and actions
// handed to the action modules, plus the confirmation sheet's opener.
import type { PageState } from '../../store';
import { createClassActions } from './classActions';
import type { ClassDeps, ClassStoreFields } from './classDeps';
import { createRosterActions } from '../roster/rosterSlice';
import type { SliceContext } from '../../pageEnv';
import { workbenchOf } from '../../lib/workbenchSettings';

export type ClassRosterActions = ReturnType<typeof createClassActions> &
  ReturnType<typeof createRosterActions> & {
    askConfirm(title: string, body: string, ok: string, run: () => void): void;
    patchOnboarding(fields: Record<string, unknown>): void;
    takeSettingsFocus(): string | null;
  };

async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function classRosterActions({ set, get, env }: SliceContext<PageState>): ClassRosterActions {
  const client = env.client;
  const deps: ClassDeps = {
    client,
    get: () => get() as unknown as ClassStoreFields,
    set: (fields) => set(fields as Partial<PageState>),
    notify: (message) => void get().notify(message),
    notifyError: (message) => void get().notifyError(message),
    reportError: (error) => get().reportError(error),
    isAiWorking: () => get().isAiWorking(),
    openClass: (classId, studentId) => get().openClass(classId, studentId),
    openSheet: (name, fields) => get().openSheet(name as NonNullable<PageState['sheet']>, fields as Partial<PageState>),
    closeSheet: (force) => get().closeSheet(force),
    // The workbench block merged over the saved one; a failure is reported and the page goes on.
    saveWorkbench: async (changes) => {
      const own = (get() as { saveWorkbench?: (c: Record<string, unknown>) => Promise<void> }).saveWorkbench;
      if (own) return own(changes);
      const settings = get().settings ?? {};
      try {
        const saved = await client.settingsSet<Record<string, unknown>>({
          ...settings,
          workbench: { ...workbenchOf(settings), ...changes },
        });
        set({ settings: saved });
      } catch (error) {
        get().reportError(error);
      }
    },
    writeClipboard,
  };
  return {
    ...createClassActions(deps),
    ...createRosterActions(deps),
    // The confirmation lies over whatever sheet is open, so it is a field of its own.
    askConfirm(title: string, body: string, ok: string, run: () => void) {
      set({ confirm: { title, body, ok, run } });
    },
    patchOnboarding(fields) {
      set({ onb: { ...get().onb, ...fields } });
    },
    // A sheet asks once, when it opens, which of its parts to show first.
    takeSettingsFocus() {
      const focus = get().settingsFocus;
      if (focus !== null) set({ settingsFocus: null });
      return focus;
    },
  };
}
