// Checking for a new version and installing a prepared one. Installing waits for AI work to end
// and writes out every pending save first, since the program restarts into the new version.
import { normalizeError } from '../../bridge/errors';
import type { SliceContext } from '../../store';
import { SITE_URL } from '../../lib/addresses';
import { checkNotice, UPDATE_BLOCKED, type UpdateCheck } from './updateTexts';

export const DOWNLOAD_YOURSELF = '웹사이트에서 직접 받기';

export interface UpdateFields {
  /** The last answer of update_check. */
  update: UpdateCheck | null;
  updateInstalling: boolean;
}

export interface UpdateActions {
  checkUpdate(): Promise<void>;
  /** Why an update cannot start now, or null. */
  updateBlockReason(): string | null;
  installUpdate(): Promise<void>;
}

export type UpdateSlice = UpdateFields & UpdateActions;

export function createUpdateSlice({ set, get, env }: SliceContext): UpdateSlice {
  return {
    update: null,
    updateInstalling: false,

    async checkUpdate() {
      try {
        const check: UpdateCheck = { ...(await env.client.updateCheck()) };
        set({ update: check });
        get().notify(checkNotice(check));
      } catch (error) {
        get().reportError(error);
      }
    },
    updateBlockReason() {
      return get().isAiWorking() ? UPDATE_BLOCKED : null;
    },
    async installUpdate() {
      if (!get().updateReady || get().updateInstalling || get().updateBlockReason() !== null) return;
      set({ updateInstalling: true });
      await get().flushPendingSaves();
      try {
        await env.client.updateInstall();
      } catch (error) {
        set({ updateInstalling: false });
        get().notify(normalizeError(error).message, DOWNLOAD_YOURSELF, () => void get().openAddress(SITE_URL));
      }
    },
  };
}
