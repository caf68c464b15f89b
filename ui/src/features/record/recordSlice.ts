// The record panel's slice: the one open section, the section flashed after a jump to it, and
// whether the facts list is open.
import type { PageState, SliceContext } from '../../store';

export const SECTION_FLASH_MS = 1200;

export interface RecordSlice {
  openSection: string | null;
  flashingSection: string | null;
  factsOpen: boolean;
  /** Opens a section (closing the one open before); null closes it. */
  openRecordSection(sectionKey: string | null): void;
  toggleFacts(): void;
  /** Shows the record tab with the section open, flashing for 1.2 s. */
  flashSection(sectionKey: string): void;
}

export const selectOpenSection = (state: Pick<PageState, 'openSection'>): string | null => state.openSection;

export function createRecordSlice({ set, get, env }: SliceContext): RecordSlice {
  return {
    openSection: null,
    flashingSection: null,
    factsOpen: false,
    openRecordSection(sectionKey) {
      set({ openSection: sectionKey });
    },
    toggleFacts() {
      set({ factsOpen: !get().factsOpen });
    },
    flashSection(sectionKey) {
      get().showRecordPanel();
      set({ openSection: sectionKey, flashingSection: sectionKey });
      env.setTimer(() => {
        if (get().flashingSection === sectionKey) set({ flashingSection: null });
      }, SECTION_FLASH_MS);
    },
  };
}
