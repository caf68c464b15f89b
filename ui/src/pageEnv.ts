// The environment the page's actions run in: the command client, the page's local storage, the
// clock, random bytes, timers, the clipboard, the window title and the focus. Slices reach the
// browser only through it; tests hand in their own. browserEnv() is the real one.
import type { CommandClient } from './bridge/client';
import { inDesktopShell } from './bridge/transport';
import type { KeyValueStorage } from './lib/pageStorage';

export type TimerId = ReturnType<typeof setTimeout>;

export interface PageEnv {
  client: CommandClient;
  storage: KeyValueStorage | null;
  now: () => number;
  randomBytes: (n: number) => Uint8Array;
  setTimer: (run: () => void, ms: number) => TimerId;
  clearTimer: (timer: TimerId | undefined) => void;
  /** Writes text to the clipboard; false when the clipboard refused. */
  writeClipboard: (text: string) => Promise<boolean>;
  setTitle: (title: string) => void;
  // Takes the focus off the focused element before pending saves run (the field's own save on
  // blur then happens first).
  blurActive: () => void;
  /** Inside the desktop shell's window (zoom then goes through the window). */
  desktop?: boolean;
  /** The page's own zoom, used outside the desktop shell (1 is none). */
  setPageZoom?: (scale: number) => void;
  /** Loads the page again (after a mode switch outside the desktop shell). */
  reload?: () => void;
}

export async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

// The global timers, looked up at each call (so test clocks that replace them apply).
export const globalTimers: Pick<PageEnv, 'setTimer' | 'clearTimer'> = {
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (timer) => clearTimeout(timer),
};

export function pageStorage(): KeyValueStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function browserEnv(client: CommandClient): PageEnv {
  return {
    client,
    storage: pageStorage(),
    now: () => Date.now(),
    randomBytes: (n) => crypto.getRandomValues(new Uint8Array(n)),
    ...globalTimers,
    writeClipboard,
    setTitle: (title) => {
      document.title = title;
    },
    blurActive: () => {
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    },
    desktop: inDesktopShell(),
    setPageZoom: (scale) => {
      if (scale === 1) document.documentElement.style.removeProperty('zoom');
      else document.documentElement.style.setProperty('zoom', String(scale));
    },
    reload: () => window.location.reload(),
  };
}
