// The open right-click menu of the page ({x, y, target}), or none.
import type { SliceContext } from '../../store';
import type { CtxMenu, CtxTarget } from './menus';

export interface ContextSlice {
  ctxMenu: CtxMenu | null;
  openContextMenu(x: number, y: number, target: CtxTarget): void;
  closeContextMenu(): void;
  /** Puts text on the clipboard without a word; false when the clipboard refused. */
  putOnClipboard(text: string): Promise<boolean>;
}

export function createContextSlice({ set, env }: SliceContext): ContextSlice {
  return {
    ctxMenu: null,
    openContextMenu(x, y, target) {
      set({ ctxMenu: { x, y, target } });
    },
    closeContextMenu() {
      set({ ctxMenu: null });
    },
    putOnClipboard(text) {
      return env.writeClipboard(text);
    },
  };
}
