// The environment the page's actions run in: the command client, the page's local storage, the
// clock, random bytes, timers, the clipboard, the window title and the focus. Slices reach the
// browser only through it; tests hand in their own. browserEnv() is the real one.
import type { CommandClient } from './bridge/client';
import type { MaterialRecord } from './bridge/records';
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
  /** The browser's file chooser (several files); an empty list when it was closed. */
  pickLocalFiles?: () => Promise<File[]>;
  /** Makes a message's attached files ready before it is sent; filesWhenAdded when absent. */
  prepareAttachments?: PrepareAttachments;
}

/** An attached file as its preparation left it (`status` `ok` is readable). */
export interface PreparedFile {
  id: string;
  name: string;
  status: string;
}

export interface PreparedAttachments {
  files: PreparedFile[];
  /** Lines about what was left out or could not be done, for the message's note. */
  notes: string[];
}

export interface AttachmentRequest {
  /** The conversation's job key. */
  key: string;
  /** Material ids, and the local ids of files still being added. */
  ids: readonly string[];
  /** Aborted when the teacher stops the send. */
  signal: AbortSignal;
  /** Every stored file as the page knows them when the preparation starts. */
  files: readonly MaterialRecord[];
  /** The material a file still being added became; null when its add failed or was taken back. */
  added: (localId: string) => Promise<MaterialRecord | null>;
  /** Replaces the live line of the message's progress. */
  progress: (line: string) => void;
}

export type PrepareAttachments = (request: AttachmentRequest) => Promise<PreparedAttachments>;

const LOCAL = 'local:';

/** The files as they are stored, each still being added waited for: nothing is masked or read.
 *  A file whose add failed keeps its local id and is not readable. */
export const filesWhenAdded: PrepareAttachments = async ({ ids, files, added }) => ({
  files: await Promise.all(
    ids.map(async (id): Promise<PreparedFile> => {
      const file = id.startsWith(LOCAL) ? await added(id) : files.find((m) => m.id === id && !m.deletedAt);
      if (!file) return { id, name: '', status: '' };
      return {
        id: file.id,
        name: typeof file.name === 'string' ? file.name : '',
        status: typeof file.status === 'string' ? file.status : '',
      };
    }),
  ),
  notes: [],
});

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
    pickLocalFiles,
  };
}

// A hidden multi-file input, clicked at once so the chooser opens within the teacher's gesture.
function pickLocalFiles(): Promise<File[]> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.hidden = true;
    const done = (files: File[]) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener('change', () => done(Array.from(input.files ?? [])));
    input.addEventListener('cancel', () => done([]));
    document.body.append(input);
    input.click();
  });
}
