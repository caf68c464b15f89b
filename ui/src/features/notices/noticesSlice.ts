// The notice line: one notice at a time, replaced by the next, gone after 4.2 s. Its tone
// follows its wording alone.
import { isMissingCommand, normalizeError } from '../../bridge/errors';
import type { PageState } from '../../store';
import type { SliceContext } from '../../pageEnv';

export const NOTICE_MS = 4200;
const ERROR_WORDING = /못|없어요|없습니다|실패|않았|않아요|안 돼|오류|끊겼|너무 커|넘어요/;

export function noticeTone(text: string): 'ok' | 'err' {
  return ERROR_WORDING.test(text) ? 'err' : 'ok';
}

export interface NoticeActions {
  notify(msg: string, actLabel?: string, act?: () => void): number;
  replaceNotice(id: number, msg: string): number | null;
  notifyError(msg: string): number;
  reportError(error: unknown): void;
}

export function noticeActions({ set, get }: SliceContext<PageState>): NoticeActions {
  let lastId = 0;
  const notify = (msg: string, actLabel?: string, act?: () => void) => {
    const id = ++lastId;
    set({
      toast: { id, msg, tone: noticeTone(msg), ...(actLabel && act ? { actLabel, act } : {}) },
    });
    // Each notice has a timer of its own; it only hides the notice it was made for.
    setTimeout(() => {
      if (get().toast?.id === id) set({ toast: null });
    }, NOTICE_MS);
    return id;
  };
  return {
    notify,
    replaceNotice(id, msg) {
      const toast = get().toast;
      if (!toast || toast.id !== id) return null;
      set({ toast: { ...toast, msg, tone: noticeTone(msg) } });
      return id;
    },
    notifyError(msg) {
      const id = notify(msg);
      const toast = get().toast;
      if (toast?.id === id) set({ toast: { ...toast, tone: 'err' } });
      return id;
    },
    reportError(error) {
      // An area whose commands this core does not have yet shows nothing, not an error.
      if (isMissingCommand(error)) return;
      get().notifyError(normalizeError(error).message);
    },
  };
}
