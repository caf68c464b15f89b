// The documents the search looks through, in the order hits are listed: the record drafts of the
// open class's students, their observation notes, every file of the shelf and the messages of
// every conversation of the side panel. Texts not in the store come from the search caches.
import type {
  ChatMessage,
  ChatSummary,
  DraftRecord,
  MaterialRecord,
  NoteRecord,
  StudentRecord,
} from '../../bridge/records';

export type SearchPlace =
  | { kind: 'draft'; studentId: string; sec: string }
  | { kind: 'note'; studentId: string; noteId: string }
  | { kind: 'file'; fileId: string }
  | { kind: 'message'; chat: ChatSummary; msgId: string };

export interface SearchDoc {
  id: string;
  /** The line shown above a hit. */
  source: string;
  text: string;
  place: SearchPlace;
}

export interface CachedText {
  stamp: string;
  text: string;
}

export interface CachedMessages {
  stamp: string;
  messages: ChatMessage[];
}

/** Texts loaded for the search, kept for the page life and keyed by change stamps. */
export interface SearchCaches {
  files: Map<string, CachedText>;
  chats: Map<string, CachedMessages>;
}

export interface IndexData {
  students: readonly StudentRecord[];
  drafts: Readonly<Record<string, DraftRecord>>;
  /** The labels of the sections the page knows, in catalog order. */
  sections: Readonly<Record<string, { label: string }>>;
  notes: readonly NoteRecord[];
  files: readonly MaterialRecord[];
  materialTexts: Readonly<Record<string, string>>;
  chats: readonly ChatSummary[];
  /** Loaded conversations by conversation key. */
  conversations: Readonly<Record<string, { messages: readonly ChatMessage[] }>>;
  keyOf(chat: ChatSummary): string;
  titleOf(chat: ChatSummary): string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function newSearchCaches(): SearchCaches {
  return { files: new Map(), chats: new Map() };
}

/** The text a message adds to the search: the teacher's words or the AI's answer. */
export function messageText(message: ChatMessage): string {
  if (message.role === 'me') return text(message.text);
  if (message.role === 'ai') return text(message.say);
  return '';
}

export function searchDocuments(data: IndexData, caches: SearchCaches): SearchDoc[] {
  const docs: SearchDoc[] = [];
  const names = new Map(data.students.map((s) => [s.id, s.name]));
  const sectionKeys = Object.keys(data.sections);

  for (const student of data.students) {
    for (const sec of sectionKeys) {
      const current = text(data.drafts[`${student.id}:${sec}`]?.current);
      if (current === '') continue;
      docs.push({
        id: `draft:${student.id}:${sec}`,
        source: `${student.name} · ${data.sections[sec]!.label}`,
        text: current,
        place: { kind: 'draft', studentId: student.id, sec },
      });
    }
  }

  for (const note of data.notes) {
    const name = names.get(note.studentId ?? '');
    if (name === undefined) continue;
    docs.push({
      id: `note:${note.id}`,
      source: `${name} · 기록`,
      text: [text(note.activity), text(note.evidence)].filter((part) => part !== '').join(' · '),
      place: { kind: 'note', studentId: note.studentId ?? '', noteId: note.id },
    });
  }

  const seenFiles = new Set<string>();
  for (const file of data.files) {
    if (seenFiles.has(file.id)) continue;
    seenFiles.add(file.id);
    const name = text(file.name);
    const stored = data.materialTexts[file.id] ?? caches.files.get(file.id)?.text ?? '';
    docs.push({
      id: `file:${file.id}`,
      source: `보관함 · ${name}`,
      text: stored === '' ? name : `${name}\n${stored}`,
      place: { kind: 'file', fileId: file.id },
    });
  }

  const seenChats = new Set<string>();
  for (const chat of data.chats) {
    const key = data.keyOf(chat);
    if (seenChats.has(key)) continue;
    seenChats.add(key);
    const messages = data.conversations[key]?.messages ?? caches.chats.get(key)?.messages ?? [];
    const source = `대화 · ${data.titleOf(chat)}`;
    for (const message of messages) {
      const said = messageText(message);
      if (said === '') continue;
      docs.push({
        id: `msg:${chat.id}:${message.id}`,
        source,
        text: said,
        place: { kind: 'message', chat, msgId: message.id },
      });
    }
  }
  return docs;
}
