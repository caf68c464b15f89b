// The notice line: one notice at a time, replaced by the next, gone after 4.2 s. Its tone
// follows its wording alone.
import { isMissingCommand, normalizeError } from '../../bridge/errors';
import type { SliceContext } from '../../store';

export const NOTICE_MS = 4200;
const ERROR_WORDING = /못|없어요|없습니다|실패|않았|않아요|안 돼|오류|끊겼|너무 커|넘어요|넘었|고쳐야 할/;

export function noticeTone(text: string): 'ok' | 'err' {
  return ERROR_WORDING.test(text) ? 'err' : 'ok';
}

export interface Notice {
  id: number;
  message: string;
  tone: 'ok' | 'err';
  actionLabel?: string;
  action?: () => void;
}

export interface NoticesSlice {
  notice: Notice | null;
  notify(message: string, actionLabel?: string, action?: () => void): number;
  replaceNotice(id: number, message: string): number | null;
  notifyError(message: string): number;
  reportError(error: unknown): void;
  dismissNotice(): void;
}

export function createNoticesSlice({ set, get, env }: SliceContext): NoticesSlice {
  let lastId = 0;
  const notify = (message: string, actionLabel?: string, action?: () => void) => {
    const id = ++lastId;
    set({
      notice: { id, message, tone: noticeTone(message), ...(actionLabel && action ? { actionLabel, action } : {}) },
    });
    // Each notice has a timer of its own; it only hides the notice it was made for.
    env.setTimer(() => {
      if (get().notice?.id === id) set({ notice: null });
    }, NOTICE_MS);
    return id;
  };
  return {
    notice: null,
    notify,
    replaceNotice(id, message) {
      const notice = get().notice;
      if (!notice || notice.id !== id) return null;
      set({ notice: { ...notice, message, tone: noticeTone(message) } });
      return id;
    },
    notifyError(message) {
      const id = notify(message);
      const notice = get().notice;
      if (notice?.id === id) set({ notice: { ...notice, tone: 'err' } });
      return id;
    },
    reportError(error) {
      // An area whose commands this core does not have yet shows nothing, not an error.
      if (isMissingCommand(error)) return;
      get().notifyError(normalizeError(error).message);
    },
    dismissNotice() {
      set({ notice: null });
    },
  };
}
