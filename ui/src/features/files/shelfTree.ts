// The shelf's tree "보관함": the shared folder, the open class's folder (home) with its
// conversations' folders one level down, the group of general conversations with theirs, then the
// other classes by kind; which files each folder holds, in which order, and which folders are
// open. Pure.
import type { ChatSummary, ClassRecord, FileFolder, MaterialRecord } from '../../bridge/records';

export type FileSort = 'added' | 'name';

export const SHARED_KEY = 'shared';
export const GENERAL_GROUP_KEY = 'group:일반 대화';
export const classKey = (classId: string) => `class:${classId}`;
export const chatKey = (chatId: string) => `chat:${chatId}`;

export interface FolderNode {
  key: string;
  label: string;
  note: string | null;
  /** "대화" on a conversation's folder. */
  tag: string | null;
  home: boolean;
  depth: number;
  open: boolean;
  /** Files dropped on it go into this folder (the general group has none of its own). */
  drop: boolean;
  files: MaterialRecord[];
  children: FolderNode[];
}

export interface ShelfInput {
  files: readonly MaterialRecord[];
  classes: readonly ClassRecord[];
  classId: string | null;
  chats: readonly ChatSummary[];
  /** The conversation of the view, when it has an id. */
  currentChatId: string | null;
  general: boolean;
  openFolders: readonly string[];
  fileSort: FileSort;
  titleOf: (chat: ChatSummary) => string;
}

const collator = new Intl.Collator('ko', { numeric: true, sensitivity: 'base' });
const KIND_ORDER: Readonly<Record<string, number>> = { homeroom: 0, subject: 1, club: 2 };

/** The core's order ("넣은 순": created, then id) or by name. */
export function sortFiles(files: readonly MaterialRecord[], sort: FileSort): MaterialRecord[] {
  const out = [...files];
  if (sort === 'name') return out.sort((a, b) => collator.compare(a.name ?? '', b.name ?? ''));
  return out.sort((a, b) => {
    const at = String(a.createdAt ?? '');
    const bt = String(b.createdAt ?? '');
    if (at !== bt) return at < bt ? -1 : 1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

export function inFolder(file: MaterialRecord, key: string): boolean {
  const folder = file.folder;
  if (key === SHARED_KEY) return folder?.kind === 'shared';
  if (key.startsWith('chat:')) return folder?.kind === 'chat' && folder.chatId === key.slice(5);
  if (key.startsWith('class:')) {
    const classId = key.slice(6);
    return folder ? folder.kind === 'class' && folder.classId === classId : file.classId === classId;
  }
  return false;
}

/** Open when the teacher opened it, closed when the teacher closed it, else by default. */
export function isOpen(openFolders: readonly string[], key: string, byDefault: boolean): boolean {
  if (openFolders.includes(key)) return true;
  if (openFolders.includes(`-${key}`)) return false;
  return byDefault;
}

/** The recorded choices after the teacher flipped a folder: one mark per key. */
export function flipFolder(openFolders: readonly string[], key: string, wasOpen: boolean): string[] {
  const rest = openFolders.filter((k) => k !== key && k !== `-${key}`);
  return [...rest, wasOpen ? `-${key}` : key];
}

export function shelfTree(input: ShelfInput): FolderNode[] {
  const filesOf = (key: string) =>
    sortFiles(
      input.files.filter((f) => inFolder(f, key)),
      input.fileSort,
    );
  const node = (key: string, label: string, depth: number, byDefault: boolean, extra: Partial<FolderNode> = {}) => {
    const files = filesOf(key);
    return {
      key,
      label,
      note: files.length > 0 ? String(files.length) : null,
      tag: null,
      home: false,
      depth,
      open: isOpen(input.openFolders, key, byDefault),
      drop: true,
      files,
      children: [],
      ...extra,
    } satisfies FolderNode;
  };
  const chatFolders = (chats: readonly ChatSummary[], depth: number) =>
    chats
      .filter((chat) => chat.id === input.currentChatId || input.files.some((f) => inFolder(f, chatKey(chat.id))))
      .map((chat) => {
        const current = chat.id === input.currentChatId;
        const folder = node(chatKey(chat.id), input.titleOf(chat), depth, current, { tag: '대화' });
        return current ? { ...folder, note: '이 대화' } : folder;
      });

  const out: FolderNode[] = [];
  const shared = node(SHARED_KEY, '공용', 0, false);
  out.push({ ...shared, note: shared.note ?? '비어 있음' });
  const home = input.classes.find((c) => c.id === input.classId);
  if (home) {
    const own = input.chats.filter((c) => c.target?.kind !== 'general');
    out.push({
      ...node(classKey(home.id), home.name, 0, true, { home: true }),
      children: chatFolders(own, 1),
    });
  }
  const generalFolders = chatFolders(
    input.chats.filter((c) => c.target?.kind === 'general'),
    1,
  );
  if (generalFolders.length > 0 || input.general) {
    out.push({
      key: GENERAL_GROUP_KEY,
      label: '일반 대화',
      note: `대화 ${generalFolders.length}`,
      tag: null,
      home: false,
      depth: 0,
      open: isOpen(input.openFolders, GENERAL_GROUP_KEY, input.general),
      drop: false,
      files: [],
      children: generalFolders,
    });
  }
  const others = input.classes
    .filter((c) => c.id !== input.classId)
    .map((c, i) => ({ c, i }))
    .sort((a, b) => (KIND_ORDER[a.c.kind] ?? 3) - (KIND_ORDER[b.c.kind] ?? 3) || a.i - b.i);
  for (const { c } of others) out.push(node(classKey(c.id), c.name, 0, false));
  return out;
}

/** The key of the folder a file lies in: its folder, else its class's. */
export function folderKeyOf(file: Pick<MaterialRecord, 'folder' | 'classId'>): string {
  const folder = file.folder;
  if (folder?.kind === 'shared') return SHARED_KEY;
  if (folder?.kind === 'chat') return chatKey(folder.chatId);
  if (folder?.kind === 'class') return classKey(folder.classId);
  return classKey(file.classId ?? '');
}

/** The folder a key names, as `file_move` takes it; null for a key that names none. */
export function folderOfKey(key: string): FileFolder | null {
  if (key === SHARED_KEY) return { kind: 'shared' };
  if (key.startsWith('class:') && key.length > 6) return { kind: 'class', classId: key.slice(6) };
  if (key.startsWith('chat:') && key.length > 5) return { kind: 'chat', chatId: key.slice(5) };
  return null;
}

export interface MoveChoice {
  key: string;
  label: string;
  current: boolean;
}

/** The move sheet's list "옮길 폴더": the shared folder, every class, every conversation. */
export function moveChoices(
  file: Pick<MaterialRecord, 'folder' | 'classId'>,
  classes: readonly { id: string; label: string }[],
  chats: readonly ChatSummary[],
  titleOf: (chat: ChatSummary) => string,
): MoveChoice[] {
  const here = folderKeyOf(file);
  const choice = (key: string, label: string): MoveChoice => ({ key, label, current: key === here });
  return [
    choice(SHARED_KEY, '공용'),
    ...classes.map((c) => choice(classKey(c.id), c.label)),
    ...chats.map((chat) => choice(chatKey(chat.id), `대화 · ${titleOf(chat)}`)),
  ];
}
