// The frame's slice: page zoom (the step applied last, changes saved into the workbench block and
// re-applied whenever the saved step differs), the full-screen flag, the printed student, the
// student before and after the selected one, and the page's half of quitting (pending saves
// first, then the core is asked to end the program).
import { normalizeError } from '../../bridge/errors';
import { neisTidy } from '../../lib/neis';
import { classSections } from '../../lib/sections';
import { workbenchOf } from '../../lib/workbenchSettings';
import type { PageEnv } from '../../pageEnv';
import type { PageState, PageStore, SliceContext } from '../../store';
import { selectOpenClass } from '../classes';
import { draftKey } from '../drafts';
import { ZOOM_NORMAL, savedZoom, zoomStep } from './zoom';

export interface PrintAsk {
  studentId: string;
  ask: number;
}

export interface FrameFields {
  /** The zoom step applied last (100 at start). */
  zoomApplied: number;
  fullscreen: boolean;
  printing: PrintAsk | null;
}

export interface FrameActions {
  /** Applies, saves and announces a zoom step. */
  changeZoom(step: number): Promise<void>;
  zoomBy(direction: 1 | -1): Promise<void>;
  toggleFullscreen(): Promise<void>;
  quitApp(): Promise<void>;
  nextStudent(): Promise<void>;
  previousStudent(): Promise<void>;
  printStudent(): void;
  endPrint(): void;
  /**
   * Prints the print view through the desktop window's print dialog, answering once the dialog
   * is closed; false outside the desktop shell, where the page prints itself.
   */
  printThroughWindow(): Promise<boolean>;
  copyAllTexts(): Promise<void>;
  backupNow(): Promise<void>;
  /** Opens a web address with the system's browser (through the shell's opener). */
  openAddress(url: string): Promise<void>;
}

export type FrameSlice = FrameFields & FrameActions;

const message = (error: unknown) => normalizeError(error).message;

/** The texts of the selected student in the open class's section order ('' when none). */
export function studentTexts(state: PageState): Array<{ key: string; text: string }> {
  const cls = selectOpenClass(state);
  const studentId = state.selectedStudentId;
  if (!cls || !studentId) return [];
  return classSections(cls).map((key) => ({ key, text: state.drafts[draftKey(studentId, key)]?.current ?? '' }));
}

export const studentHasText = (state: PageState): boolean => studentTexts(state).some((t) => t.text.trim() !== '');

// Inside the desktop shell the window zooms; in a browser the page zooms itself.
function applyZoom(env: PageEnv, step: number): void {
  if (env.desktop) {
    env.client.windowControl({ action: 'zoom', scale: step / 100 }).catch(() => undefined);
  } else {
    env.setPageZoom?.(step / 100);
  }
}

export function createFrameSlice({ set, get, env }: SliceContext): FrameSlice {
  const client = env.client;
  const moveBy = async (direction: 1 | -1) => {
    const { students, selectedStudentId } = get();
    if (students.length === 0) return;
    const at = students.findIndex((s) => s.id === selectedStudentId);
    const next =
      at < 0 ? (direction > 0 ? 0 : students.length - 1) : (at + direction + students.length) % students.length;
    const student = students[next];
    if (student) await get().selectStudent(student.id);
  };

  return {
    zoomApplied: ZOOM_NORMAL,
    fullscreen: false,
    printing: null,

    async changeZoom(step) {
      applyZoom(env, step);
      set({ zoomApplied: step });
      // Written over the whole workbench block; the normal size is no entry at all.
      await get().saveWorkbench({ zoom: step === ZOOM_NORMAL ? undefined : step });
      get().notify(`화면 크기 ${step}%`);
    },
    async zoomBy(direction) {
      const next = zoomStep(get().zoomApplied, direction);
      if (next !== null) await get().changeZoom(next);
    },
    async toggleFullscreen() {
      try {
        const on = await client.windowControl({ action: 'fullscreen' });
        set({ fullscreen: on === true });
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    async quitApp() {
      await get().flushPendingSaves();
      try {
        await client.windowControl({ action: 'quit' });
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    nextStudent: () => moveBy(1),
    previousStudent: () => moveBy(-1),
    printStudent() {
      const studentId = get().selectedStudentId;
      if (!studentId) return;
      set({ printing: { studentId, ask: (get().printing?.ask ?? 0) + 1 } });
    },
    endPrint() {
      set({ printing: null });
    },
    async printThroughWindow() {
      if (!env.desktop) return false;
      try {
        await client.windowControl({ action: 'print' });
      } catch (error) {
        get().notifyError(message(error));
      }
      return true;
    },
    async copyAllTexts() {
      const state = get();
      const blocks = studentTexts(state)
        .filter((t) => t.text.trim() !== '')
        .map((t) => `${state.sections[t.key as keyof typeof state.sections]?.label ?? t.key}\n${neisTidy(t.text)}`);
      if (blocks.length === 0) return;
      await get().copyWithNotice(blocks.join('\n\n'), '이 학생 글을 모두 복사했어요. 나이스에 붙여 넣으세요.');
    },
    async backupNow() {
      try {
        const answer = await client.backupNow();
        get().notify(`백업했어요: ${answer.fileName}`);
      } catch (error) {
        get().reportError(error);
      }
    },
    async openAddress(url) {
      try {
        await client.shell.openUrl(url);
      } catch (error) {
        get().reportError(error);
      }
    },
  };
}

// The saved zoom is applied whenever it differs from the step applied last: at boot, when the
// settings arrive, and after any later change of the settings (not while a zoom change of this
// page is being saved: its settings are still the old ones).
export function watchSavedZoom(store: PageStore, env: PageEnv): void {
  store.subscribe((state, previous) => {
    if (state.settings === previous.settings || !state.settings) return;
    if (state.zoomApplied !== previous.zoomApplied) return;
    const saved = savedZoom(workbenchOf(state.settings).zoom);
    if (saved === state.zoomApplied) return;
    applyZoom(env, saved);
    store.setState({ zoomApplied: saved });
  });
}
