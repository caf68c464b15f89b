// The conversation list of the side panel: the title a conversation is shown with, its time, the
// list filter, the groups of the unfiltered list and the check of a new title. Pure.
import type { ChatSummary } from '../../bridge/records';
import { checkName } from '../../lib/names';

export interface ListFilter {
  kind: 'all' | 'student' | 'general';
  /** A section key, or null for every section. */
  sec: string | null;
  query: string;
}

export const NO_FILTER: ListFilter = { kind: 'all', sec: null, query: '' };

/** The name of a student of the open class, or null for a student not in it. */
export type StudentNamer = (studentId: string) => string | null;

export function shownTitle(chat: ChatSummary, nameOf: StudentNamer): string {
  const title = typeof chat.title === 'string' ? chat.title.trim() : '';
  if (title !== '') return title;
  if (chat.target?.kind === 'room') return '반 전체 대화';
  if (chat.target?.kind === 'student') {
    const name = nameOf(chat.target.studentId ?? '');
    return name ? `${name} 대화` : '학생 대화';
  }
  return '새 대화';
}

const two = (n: number) => String(n).padStart(2, '0');

/** "HH:MM" for a time of today (local), else "{M}월 {D}일"; empty for an unreadable time. */
export function listTime(stamp: string | undefined, now: Date): string {
  const at = new Date(stamp ?? '');
  if (Number.isNaN(at.getTime())) return '';
  const today =
    at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  return today ? `${two(at.getHours())}:${two(at.getMinutes())}` : `${at.getMonth() + 1}월 ${at.getDate()}일`;
}

export const filterActive = (filter: ListFilter) =>
  filter.kind !== 'all' || filter.sec !== null || filter.query.trim() !== '';

const squeeze = (text: string) => text.replace(/\s+/gu, '');

const sectionsOf = (chat: ChatSummary): string[] =>
  Array.isArray(chat.sections) ? chat.sections.filter((s): s is string => typeof s === 'string') : [];

export function matchesFilter(chat: ChatSummary, filter: ListFilter, nameOf: StudentNamer): boolean {
  const kind = chat.target?.kind;
  if (filter.kind === 'student' && kind !== 'student') return false;
  if (filter.kind === 'general' && kind !== 'general') return false;
  if (filter.sec !== null && !sectionsOf(chat).includes(filter.sec)) return false;
  const query = squeeze(filter.query);
  if (query === '') return true;
  const name = kind === 'student' ? (nameOf(chat.target.studentId ?? '') ?? '') : '';
  return squeeze(shownTitle(chat, nameOf) + name).includes(query);
}

/** The first section of the summary that the catalog knows, for the item's dot. */
export function firstSection(chat: ChatSummary, known: (key: string) => boolean): string | null {
  return sectionsOf(chat).find(known) ?? null;
}

const byNewest = (a: ChatSummary, b: ChatSummary) => (b.updatedAt ?? '').localeCompare(a.updatedAt ?? '');

export interface ListGroups {
  pinned: ChatSummary[];
  /** Unpinned class-room conversations; empty unless there are two or more. */
  rooms: ChatSummary[];
  general: ChatSummary[];
  /** Each student's unpinned conversations, newest first. */
  byStudent: Record<string, ChatSummary[]>;
}

export function listGroups(chats: readonly ChatSummary[]): ListGroups {
  const sorted = [...chats].sort(byNewest);
  const unpinned = sorted.filter((chat) => chat.pinned !== true);
  const rooms = unpinned.filter((chat) => chat.target?.kind === 'room');
  const byStudent: Record<string, ChatSummary[]> = {};
  for (const chat of unpinned) {
    if (chat.target?.kind !== 'student') continue;
    const id = chat.target.studentId ?? '';
    (byStudent[id] ??= []).push(chat);
  }
  return {
    pinned: sorted.filter((chat) => chat.pinned === true),
    rooms: rooms.length >= 2 ? rooms : [],
    general: unpinned.filter((chat) => chat.target?.kind === 'general'),
    byStudent,
  };
}

/** The conversations under a student's row: shown when the student is current or has more than one. */
export function studentThreads(groups: ListGroups, studentId: string, current: boolean): ChatSummary[] {
  const own = groups.byStudent[studentId] ?? [];
  return current || own.length > 1 ? own : [];
}

/** The rename check: blank, or the shown title of another conversation. */
export function checkThreadTitle(
  name: string,
  chatId: string,
  chats: readonly ChatSummary[],
  nameOf: StudentNamer,
): string | null {
  const others = chats.filter((chat) => chat.id !== chatId).map((chat) => shownTitle(chat, nameOf));
  return checkName(name, others);
}

export interface DeleteChoice {
  label: string;
  files: 'move' | 'delete';
}

/** The delete question's title, its line about the folder's files, and its buttons. */
export function deleteDialog(title: string, files: number, folder: string) {
  const choices: DeleteChoice[] =
    files > 0
      ? [
          { label: `파일은 ${folder}로 옮기고 지우기`, files: 'move' },
          { label: '파일도 지우기', files: 'delete' },
        ]
      : [{ label: '지우기', files: 'delete' }];
  return {
    title: `「${title}」 대화를 지울까요?`,
    filesLine: files > 0 ? `이 대화 폴더의 파일 ${files}개` : null,
    choices,
  };
}
