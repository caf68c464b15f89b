// The viewer's slice: the open tabs (`viewTabs`, in opening order), the active one (`viewOn`),
// and the file and search text of the read-text sheet (`fileId`, `fileFind`). Opening a file
// without an original is refused with a toast; a kind the viewer cannot show goes to the PC's own
// program through `file_open`. Tabs of files no longer listed close whenever the list changes.
import { normalizeError } from '../../bridge/errors';
import type { ChatTarget, MaterialPreview } from '../../bridge/records';
import type { PageStore, SliceContext } from '../../store';
import { materialSource, type ByteSource } from '../fileText';
import { closeTab, openTab, pruneTabs } from './tabs';
import { hasOriginal, originalSize, viewerKindOf } from './viewerKind';

export const NO_ORIGINAL = '원본 파일이 없어요. 다시 넣어 주세요.';

export interface ViewerFields {
  viewTabs: string[];
  viewOn: string | null;
  fileId: string | null;
  fileFind: string;
}

export interface ViewerActions {
  openInViewer(id: string): void;
  openWithSystem(id: string): Promise<void>;
  activateTab(id: string): void;
  closeTab(id: string): void;
  /** The read-text sheet on a file; a search text opens it on the original text. */
  openReadText(id: string, find?: string): void;
  /** The sheet's search text, taken once. */
  takeFileFind(): string;
  /** The stored original of a listed file as a byte source (its current version's size). */
  originalSource(id: string): ByteSource | null;
  /** The stored text of a file: the one read with the class, else `material_text` (kept). */
  storedText(id: string): Promise<string>;
  /** The stored text as an AI would receive it for a chat target. */
  previewFor(id: string, target: ChatTarget): Promise<MaterialPreview>;
}

export type ViewerSlice = ViewerFields & ViewerActions;

export function createViewerSlice({ set, get, env }: SliceContext): ViewerSlice {
  // Texts read here for the sheet, for the page life (the class's own texts live in its slice).
  const readTexts = new Map<string, string>();
  const withOriginal = (id: string) => {
    const file = get().files.find((f) => f.id === id);
    if (!file) return null;
    if (!hasOriginal(file)) {
      get().notifyError(NO_ORIGINAL);
      return null;
    }
    return file;
  };
  return {
    viewTabs: [],
    viewOn: null,
    fileId: null,
    fileFind: '',

    openInViewer(id) {
      const file = withOriginal(id);
      if (!file) return;
      if (viewerKindOf(file) === null) {
        void get().openWithSystem(id);
        return;
      }
      set((s) => openTab(s, id));
    },
    async openWithSystem(id) {
      if (!withOriginal(id)) return;
      try {
        await env.client.fileOpen(id);
      } catch (error) {
        get().notifyError(normalizeError(error).message);
      }
    },
    activateTab(id) {
      if (get().viewTabs.includes(id)) set({ viewOn: id });
    },
    closeTab(id) {
      set((s) => closeTab(s, id));
    },
    openReadText(id, find = '') {
      set({ fileId: id, fileFind: find });
      get().openSheet('file');
    },
    takeFileFind() {
      const find = get().fileFind;
      if (find !== '') set({ fileFind: '' });
      return find;
    },
    originalSource(id) {
      const file = get().files.find((f) => f.id === id);
      return file ? materialSource(env.client, id, originalSize(file)) : null;
    },
    async storedText(id) {
      const known = get().materialTexts[id] ?? readTexts.get(id);
      if (known !== undefined) return known;
      const text = await env.client.materialText(id);
      readTexts.set(id, text);
      return text;
    },
    previewFor(id, target) {
      return env.client.materialPreview(id, { ...target });
    },
  };
}

/** Tabs of files that left the list close whenever `files` changes. */
export function watchViewerFiles(store: PageStore): void {
  store.subscribe((state, before) => {
    if (state.files === before.files || state.viewTabs.length === 0) return;
    const next = pruneTabs(state, new Set(state.files.map((f) => f.id)));
    if (next !== state) store.setState(next);
  });
}
