// The sheet switch (one modal sheet at a time) and the busy map of AI work.
import type { PageState } from '../../store';
import type { PageData, SliceContext } from '../../pageEnv';
import type { BusyEntry, SheetName } from '../../bridge/records';

// Sheets that must do something when they close (the consent answer, the scan review) register
// here from their own modules.
const closeHooks = new Map<SheetName, () => void>();
export function onSheetClose(sheet: SheetName, hook: () => void): void {
  closeHooks.set(sheet, hook);
}

export interface SheetActions {
  openSheet(sheet: SheetName, extra?: Partial<PageData>): void;
  closeSheet(force?: boolean): void;
  setBusy(key: string, entry?: BusyEntry): void;
  isAiWorking(): boolean;
}

export function sheetActions({ set, get }: SliceContext<PageState>): SheetActions {
  return {
    openSheet(sheet, extra) {
      set({ ...extra, sheet });
    },
    closeSheet(force = false) {
      const { sheet, onb } = get();
      if (!sheet) return;
      // The first onboarding must be finished, not dismissed.
      if (sheet === 'onboard' && !force && !onb.reconnect) return;
      set({ sheet: null });
      closeHooks.get(sheet)?.();
    },
    setBusy(key, entry) {
      set((state) => {
        const busy = { ...state.busy };
        if (entry) busy[key] = entry;
        else delete busy[key];
        return { busy };
      });
    },
    isAiWorking() {
      const state = get();
      return (
        Object.keys(state.busy).length > 0 ||
        Boolean(state.batch?.running) ||
        state.jobRunning !== null ||
        Object.values(state.aiReads).some((read) => read.running)
      );
    },
  };
}
