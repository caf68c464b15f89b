// The files slice: every file of the data folder (`files`, from `file_list`), the files being
// added (`reading`, shown under "읽는 중"), the shelf's order and folder choices, the open
// personal-information question and whether the PC can read pictures (`ocr`). Adding files: the
// question first (for folder and class targets), then each file, one after another in one chain
// for the whole page, is uploaded (a dropped file) or read where the core holds it (a picked
// file), its text read by the page, and added with `material_add`. A file can be taken back while
// it waits or goes up; once its add is under way it is removed like any other file.
import { normalizeError } from '../../bridge/errors';
import type { ChatTarget, FileFolder, MaterialRecord, PickedFile } from '../../bridge/records';
import { targetOf } from '../conversations';
import type { SliceContext } from '../../store';
import { buildMaterialInput, fileKind, fileSource, uploadSource, type ByteSource, type FileKind } from '../fileText';
import { createChain } from './addChain';
import { EXAMPLE_FILES } from './exampleFiles';
import { currentVersion, exportFilter, exportName, pastedName, personalToast, stemOf } from './fileNames';
import { fileVersionLabel } from '../../lib/format';
import { flipFolder, folderKeyOf, folderOfKey, type FileSort } from './shelfTree';
import { uploadFile } from './upload';
import { scanAfterAdd } from '../scans';

export const PERSONAL_INTRO_KEY = 'mrd-personal-intro';
export const LARGE_FILE = 20 * 1024 * 1024;

/** A file to add: one from the page (dropped, pasted or chosen in the browser) or one the core's
 *  dialog picked. */
export type AddedFile = { local: File } | { picked: PickedFile };

export interface ReadingRow {
  localId: string;
  name: string;
  kind: FileKind;
  /** Bytes of a page file sent so far, and its size. */
  sent?: number;
  total?: number;
  /** Its `material_add` is under way: it can no longer be taken back. */
  adding: boolean;
}

export interface PersonalAsk {
  names: string[];
  /** The explanation shows until the teacher answered once. */
  explain: boolean;
}

/** Where added files go: a folder key ("shared", "class:{id}", "chat:{id}"), `false` for the
 *  open class's folder, or `true` for the open conversation (its folder, and attached to it). */
export type FileTarget = string | boolean;

export interface FilesFields {
  files: MaterialRecord[];
  reading: ReadingRow[];
  fileSort: FileSort;
  openFolders: string[];
  personalAsk: PersonalAsk | null;
  ocr: boolean;
  /** The file or folder whose name is being edited in place. */
  renameOf: RenameOf | null;
  /** The file of the move sheet. */
  moveFileId: string | null;
  /** `files` has been read once (before, a file missing from it is not known to be gone). */
  filesLoaded: boolean;
}

/** A file by its id, or a folder by its key. */
export interface RenameOf {
  kind: 'file' | 'folder';
  id: string;
}

export interface FilesActions {
  loadFiles(): Promise<void>;
  /** A class opened: every file as `file_list` answered. */
  startClassFiles(files: MaterialRecord[]): void;
  addFiles(files: AddedFile[], target: FileTarget): Promise<void>;
  /** The file dialog (the core's inside the desktop shell, the browser's outside). */
  pickFiles(target: FileTarget): Promise<void>;
  answerPersonal(answer: boolean | null): void;
  /** "빼기" on a row being added. */
  cancelReading(localId: string): void;
  removeFile(id: string): Promise<void>;
  toggleFileSort(): void;
  flipFolder(key: string, wasOpen: boolean): void;
  readOcr(): Promise<void>;
  startRename(of: RenameOf | null): void;
  /** null when renamed; else the sentence the name field keeps. */
  renameFile(id: string, name: string): Promise<string | null>;
  /** A class or conversation folder renamed through its owner; null when renamed. */
  renameFolder(key: string, name: string): Promise<string | null>;
  /** The file into the folder of the key; nothing when it lies there already. */
  moveFile(id: string, key: string): Promise<void>;
  /** The move sheet opened for a file, or closed (null). */
  chooseMoveFile(id: string | null): void;
  restoreVersion(id: string, n: number): Promise<void>;
  /** A version (the current one by default) saved to the PC through the save dialog. */
  exportFile(id: string, n?: number): Promise<void>;
  setPersonal(id: string, personal: boolean): Promise<void>;
  addExampleFiles(): Promise<void>;
  /** The material a file being added became; null when its add failed or was taken back (also
   *  for an id that is not being added). */
  whenAdded(localId: string): Promise<MaterialRecord | null>;
  /** The core's newer record of a file, with its text (null keeps the one loaded). */
  refreshFile(file: MaterialRecord, text: string | null): void;
  /** A file made elsewhere (an answer saved as a file) joins the shelf with its text. */
  takeNewFile(file: MaterialRecord, text: string | null): void;
  /** The shelf tab with a conversation's folder open. */
  showChatFolder(chatId: string): void;
}

export type FilesSlice = FilesFields & FilesActions;

interface Place {
  classId: string;
  folder?: FileFolder;
}

interface Pending {
  file: AddedFile;
  row: ReadingRow;
  place: Place;
  personal: boolean;
  cancelled: boolean;
  abort: AbortController;
  /** The conversation the file is attached to, when it is. */
  attachedTo?: string;
}

const nameOf = (file: AddedFile) => ('local' in file ? file.local.name : file.picked.name) || '붙여 넣은 파일';
const sizeOf = (file: AddedFile) => ('local' in file ? file.local.size : file.picked.size);
const message = (error: unknown) => normalizeError(error).message;
const joinPath = (folder: string, name: string) => (folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`);
const NO_ORIGINAL = '이 파일은 원본 없이 글만 남아 있어 PC에 저장할 수 없어요. 다시 넣어 주세요.';

function placeOf(target: FileTarget, classId: string | null): Place | null {
  if (typeof target === 'boolean') return classId ? { classId } : null;
  if (target === 'shared') return { classId: '', folder: { kind: 'shared' } };
  if (target.startsWith('class:')) return { classId: target.slice(6) };
  if (target.startsWith('chat:')) return { classId: '', folder: { kind: 'chat', chatId: target.slice(5) } };
  return null;
}

export function createFilesSlice({ set, get, env }: SliceContext): FilesSlice {
  const client = env.client;
  const chain = createChain();
  const pending = new Map<string, Pending>();
  // How each add under way ended, for whoever waits on it.
  const settled = new Map<string, { done: Promise<MaterialRecord | null>; end: (m: MaterialRecord | null) => void }>();
  const settle = (id: string, material: MaterialRecord | null) => {
    settled.get(id)?.end(material);
    settled.delete(id);
  };
  let answerAsk: ((answer: boolean | null) => void) | null = null;

  const localId = () => 'local:' + Array.from(env.randomBytes(8), (b) => (b % 36).toString(36)).join('');

  const updateRow = (id: string, fields: Partial<ReadingRow>) =>
    set((s) => ({ reading: s.reading.map((r) => (r.localId === id ? { ...r, ...fields } : r)) }));
  const dropRow = (id: string) => {
    pending.delete(id);
    set((s) => ({ reading: s.reading.filter((r) => r.localId !== id) }));
  };
  const discard = (token: string | null) => {
    if (token) client.uploadDiscard(token).catch(() => undefined);
  };
  const discardPicked = (files: readonly AddedFile[]) => {
    for (const file of files) if ('picked' in file) discard(file.picked.token);
  };

  // A conversation not saved yet is saved and titled after the first file first: the core files
  // only into the folders of saved conversations.
  const ensureSaved = async (key: string, target: ChatTarget, files: readonly AddedFile[]) => {
    const chatId = target.chatId ?? '';
    if (get().chats.some((c) => c.id === chatId)) return true;
    try {
      await client.chatSave({ target, messages: [], profile: get().conversations[key]?.profile ?? {}, idk: 0 });
      await client.chatUpdate({ id: chatId, title: stemOf(nameOf(files[0]!)) });
      get().refreshChatList(true);
      return get().shownKey() === key;
    } catch (error) {
      get().reportError(error);
      return false;
    }
  };
  const askPersonal = (files: readonly AddedFile[]): Promise<boolean | null> => {
    answerAsk?.(null);
    const explain = env.storage?.getItem(PERSONAL_INTRO_KEY) !== '1';
    set({ personalAsk: { names: files.map(nameOf), explain } });
    return new Promise((resolve) => {
      answerAsk = resolve;
    });
  };

  const addOne = async (entry: Pending) => {
    const id = entry.row.localId;
    if (entry.cancelled) {
      if ('picked' in entry.file) discard(entry.file.picked.token);
      settle(id, null);
      return;
    }
    const signal = entry.abort.signal;
    let token: string | null = null;
    try {
      let source: ByteSource;
      let type = '';
      if ('local' in entry.file) {
        const local = entry.file.local;
        token = await uploadFile(client, local, { signal, onSent: (sent) => updateRow(id, { sent }) });
        source = fileSource(local);
        type = local.type;
      } else {
        token = entry.file.picked.token;
        source = uploadSource(client, token, entry.file.picked.size);
      }
      const input = await buildMaterialInput(
        { name: entry.row.name, size: sizeOf(entry.file), type, source },
        entry.place.classId,
        {
          signal,
          log: (line) => void client.logFrontend({ level: 'warn', message: line }).catch(() => undefined),
        },
      );
      if (signal.aborted) throw new DOMException('stopped', 'AbortError');
      updateRow(id, { adding: true });
      const added = await client.materialAdd({
        ...input,
        ...(entry.place.folder ? { folder: entry.place.folder } : {}),
        upload: token,
        personal: entry.personal,
      });
      token = null;
      dropRow(id);
      set((s) => ({ files: [...s.files.filter((f) => f.id !== added.id), added] }));
      if (entry.attachedTo) get().swapAttachment(id, added.id);
      settle(id, added);
      // A picture the teacher said holds personal information is masked on this PC first: its
      // scan asks whose work it is. (An attachment's pictures are masked when its message goes.)
      if (added.status === 'needs-ai' && entry.personal && !entry.attachedTo) void scanAfterAdd(added.id);
      // A file without text (a picture, a failed read) has none to count names in.
      get().takeAddedMaterial(added, input.status === 'ok' || input.status === 'empty' ? input.text : null);
    } catch (error) {
      discard(token);
      dropRow(id);
      if (entry.attachedTo) get().dropAttachment(id);
      settle(id, null);
      if (!signal.aborted) get().notifyError(message(error));
    }
  };

  // A file the core answered in place of the one held: in `files`, and among the open class's
  // materials by whether it has no folder and belongs to that class. `text` replaces the stored
  // text; undefined keeps it, null drops it.
  const putFile = (file: MaterialRecord, text?: string | null) => {
    set((s) => ({ files: s.files.map((f) => (f.id === file.id ? file : f)) }));
    const kept = text === undefined ? (get().materialTexts[file.id] ?? null) : text;
    get().forgetMaterial(file.id);
    get().takeAddedMaterial(file, kept);
  };
  const readText = async (id: string): Promise<string> => {
    try {
      const text = await client.materialText(id);
      return typeof text === 'string' ? text : '';
    } catch {
      return '';
    }
  };
  const fileOf = (id: string) => get().files.find((f) => f.id === id) ?? null;
  const isMaterial = (value: unknown): value is MaterialRecord =>
    typeof value === 'object' && value !== null && typeof (value as MaterialRecord).id === 'string';

  return {
    files: [],
    reading: [],
    fileSort: 'added',
    openFolders: [],
    personalAsk: null,
    ocr: false,
    renameOf: null,
    moveFileId: null,
    filesLoaded: false,

    async loadFiles() {
      try {
        const files = await client.fileList();
        set({ files: Array.isArray(files) ? files : [], filesLoaded: true });
      } catch (error) {
        get().reportError(error);
      }
    },
    startClassFiles(files) {
      set({ files, filesLoaded: true });
    },
    async addFiles(files, target) {
      if (files.length === 0) return;
      // Files for the open conversation go into its folder without the question, counted as
      // holding personal information (their text then goes masked).
      let place = placeOf(target, get().classId);
      let attachTo: string | undefined;
      if (target === true) {
        const key = get().shownKey();
        if (key) {
          const chat = targetOf(key);
          if (!chat?.chatId) return discardPicked(files);
          if (!(await ensureSaved(key, chat, files))) return discardPicked(files);
          place = { classId: '', folder: { kind: 'chat', chatId: chat.chatId } };
          attachTo = key;
        }
      }
      if (!place) return discardPicked(files);
      const personal = target === true ? true : await askPersonal(files);
      if (personal === null) return discardPicked(files);
      if (target !== true) get().chooseRightTab('shelf');
      const large = files.map(sizeOf).filter((size) => size > LARGE_FILE);
      if (large.length > 0) {
        const mb = Math.round(large.reduce((a, b) => a + b, 0) / (1024 * 1024));
        get().notify(`큰 파일이에요(${mb}MB). 내보내기 파일이 그만큼 커져요.`);
      }
      const at = new Date(env.now());
      const entries = files.map((file, index): Pending => {
        const name = 'local' in file ? pastedName(file.local.name, file.local.type, index + 1, at) : nameOf(file);
        const local = 'local' in file ? file.local : null;
        const row: ReadingRow = {
          localId: localId(),
          name,
          kind: fileKind(name, local?.type ?? ''),
          adding: false,
          ...(local ? { sent: 0, total: local.size } : {}),
        };
        return { file, row, place, personal, cancelled: false, abort: new AbortController(), attachedTo: attachTo };
      });
      for (const entry of entries) {
        pending.set(entry.row.localId, entry);
        let end: (m: MaterialRecord | null) => void = () => undefined;
        const done = new Promise<MaterialRecord | null>((resolve) => (end = resolve));
        settled.set(entry.row.localId, { done, end });
      }
      if (attachTo)
        get().attachIds(
          attachTo,
          entries.map((e) => e.row.localId),
        );
      set((s) => ({ reading: [...s.reading, ...entries.map((e) => e.row)] }));
      await Promise.all(entries.map((entry) => chain.push(() => addOne(entry))));
    },
    async pickFiles(target) {
      if (target === false && !get().classId) return void get().notify('반 없음');
      try {
        if (env.desktop) {
          const picked = await client.filesPick();
          const files = (Array.isArray(picked) ? picked : []).map((p): AddedFile => ({ picked: p }));
          if (files.length > 0) await get().addFiles(files, target);
          return;
        }
        const chosen = env.pickLocalFiles ? await env.pickLocalFiles() : [];
        if (chosen.length > 0)
          await get().addFiles(
            chosen.map((local): AddedFile => ({ local })),
            target,
          );
      } catch (error) {
        get().reportError(error);
      }
    },
    answerPersonal(answer) {
      if (answer !== null) env.storage?.setItem(PERSONAL_INTRO_KEY, '1');
      set({ personalAsk: null });
      const resolve = answerAsk;
      answerAsk = null;
      resolve?.(answer);
    },
    cancelReading(localId) {
      const entry = pending.get(localId);
      if (!entry || entry.row.adding || get().reading.find((r) => r.localId === localId)?.adding) return;
      entry.cancelled = true;
      entry.abort.abort();
      dropRow(localId);
      if (entry.attachedTo) get().dropAttachment(localId);
      settle(localId, null);
    },
    async removeFile(id) {
      // A running reading stops first: nothing more of the file is sent.
      if (get().aiReads?.[id]?.running) await get().stopReading(id);
      try {
        await client.materialDelete(id);
      } catch (error) {
        get().reportError(error);
        return;
      }
      set((s) => ({ files: s.files.filter((f) => f.id !== id) }));
      get().forgetMaterial(id);
      get().dropAttachment(id);
    },
    toggleFileSort() {
      set((s) => ({ fileSort: s.fileSort === 'name' ? 'added' : 'name' }));
    },
    flipFolder(key, wasOpen) {
      set((s) => ({ openFolders: flipFolder(s.openFolders, key, wasOpen) }));
    },
    async readOcr() {
      try {
        set({ ocr: (await client.ocrAvailable()) === true });
      } catch {
        // Without the answer the PC is taken to have no picture reading.
      }
    },
    startRename(of) {
      set({ renameOf: of });
    },
    async renameFile(id, name) {
      try {
        const saved = await client.fileRename({ id, name });
        if (isMaterial(saved)) putFile(saved);
        set({ renameOf: null });
        return null;
      } catch (error) {
        return message(error);
      }
    },
    async renameFolder(key, name) {
      let failed: string | null = null;
      if (key.startsWith('class:')) failed = await get().renameClass(key.slice(6), name);
      else if (key.startsWith('chat:')) failed = await get().renameThread(key.slice(5), name);
      if (failed === null) set({ renameOf: null });
      return failed;
    },
    async moveFile(id, key) {
      const file = fileOf(id);
      const folder = folderOfKey(key);
      if (!file || !folder) return;
      if (folderKeyOf(file) === key) return;
      try {
        const moved = await client.fileMove({ id, folder });
        if (!isMaterial(moved)) return;
        const text = get().materialTexts[id];
        putFile(moved, text === undefined ? await readText(id) : text);
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    chooseMoveFile(id) {
      set({ moveFileId: id });
      if (id) get().openSheet('move');
      else if (get().sheet === 'move') get().closeSheet();
    },
    async restoreVersion(id, n) {
      try {
        const restored = await client.fileRestore({ id, n });
        if (!isMaterial(restored)) return;
        putFile(restored, await readText(id));
        get().notify(`${fileVersionLabel(n)}로 되돌렸어요.`);
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    async exportFile(id, n) {
      const file = fileOf(id);
      if (!file) return;
      const versions = Array.isArray(file.versions) ? file.versions : [];
      const version = n === undefined ? currentVersion(file) : (versions.find((v) => v.n === n) ?? null);
      if (!version) return void get().notifyError(NO_ORIGINAL);
      const name = exportName(file.name ?? '', version);
      const app = get().app;
      const folder = app?.trial === true && typeof app.trialExports === 'string' ? app.trialExports : null;
      try {
        const path = await client.shell.dialogSave({
          defaultPath: folder ? joinPath(folder, name) : name,
          filters: exportFilter(version.ext),
        });
        if (typeof path !== 'string' || path === '') return;
        await client.fileExport({ id, n: version.n, path });
        get().notify('PC에 저장했어요.');
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    async setPersonal(id, personal) {
      const before = fileOf(id);
      if (!before) return;
      try {
        const after = await client.fileSetPersonal(id, personal);
        if (!isMaterial(after)) return;
        // The core drops the reading of a picture read before under the other flag.
        const heldReading = before.aiRead === true || before['batch'] != null || before['scanState'] != null;
        const dropped = heldReading && after.status === 'needs-ai';
        putFile(after, dropped ? null : undefined);
        if (dropped) get().clearReading(id);
        get().notify(personalToast(personal, dropped));
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    async addExampleFiles() {
      const classId = get().classId;
      if (!classId) return;
      try {
        for (const example of EXAMPLE_FILES) {
          const added = await client.materialAdd({
            classId,
            name: example.name,
            kind: 'txt',
            size: [...example.text].length,
            pages: 0,
            status: 'ok',
            example: true,
            text: example.text,
          });
          set((s) => ({ files: [...s.files.filter((f) => f.id !== added.id), added] }));
          get().takeAddedMaterial(added, example.text);
        }
      } catch (error) {
        get().reportError(error);
        return;
      }
      get().chooseRightTab('shelf');
      get().notify('예시 자료 3개를 넣었어요');
    },
    whenAdded(localId) {
      return settled.get(localId)?.done ?? Promise.resolve(null);
    },
    refreshFile(file, text) {
      putFile(file, text ?? undefined);
    },
    takeNewFile(file, text) {
      set((s) => ({ files: [...s.files.filter((f) => f.id !== file.id), file] }));
      get().takeAddedMaterial(file, text);
    },
    showChatFolder(chatId) {
      const key = `chat:${chatId}`;
      set((s) => ({ openFolders: [...s.openFolders.filter((k) => k !== key && k !== `-${key}`), key] }));
      get().chooseRightTab('shelf');
      get().hidePanel(false);
    },
  };
}
