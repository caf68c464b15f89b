// The conversation list of the side panel: the list filters, the items with their dot, pin mark
// and time, renaming in place (F2), and the groups of the unfiltered list. A student's own
// conversations are shown under the student's roster row (StudentThreads).
import { useEffect } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { ChatSummary } from '../../bridge/records';
import { classSections } from '../../lib/sections';
import { getPageStore, usePage } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { NameField } from '../../ui/NameField';
import { selectOpenClass } from '../classes';
import { keyOf } from './jobKeys';
import { readyLogSoon } from './readyLog';
import {
  checkThreadTitle,
  filterActive,
  firstSection,
  listGroups,
  listTime,
  matchesFilter,
  shownTitle,
  studentThreads,
  type ListFilter,
} from './threadList';

const DOT_GROUPS: Record<string, string> = {
  behavior: 'behavior',
  autonomy: 'activity',
  career: 'activity',
  club: 'activity',
  subject_detail: 'subject',
};

function ThreadItem({ chat }: { chat: ChatSummary }) {
  const store = getPageStore();
  // A listed conversation may be opened: the message log gets ready meanwhile.
  useEffect(() => readyLogSoon(), []);
  const key = chat.target ? keyOf(chat.target) : '';
  const { busy, current, renaming, nameOf } = usePage(
    useShallow((s) => ({
      busy: Boolean(s.busy[key]),
      current: s.shownKey() === key,
      renaming: s.renamingThread === chat.id,
      nameOf: s.studentName,
    })),
  );
  const title = shownTitle(chat, nameOf);
  const sec = firstSection(chat, (k) => k in DOT_GROUPS);
  if (renaming) {
    return (
      <li className="thread-item">
        <NameField
          value={title}
          label="대화 이름"
          check={(name) => checkThreadTitle(name, chat.id, store.getState().chats, nameOf)}
          save={(name) => store.getState().renameThread(chat.id, name)}
          cancel={() => store.getState().startThreadRename(null)}
          notify={(message) => store.getState().notifyError(message)}
        />
      </li>
    );
  }
  return (
    <li className="thread-item">
      <button
        type="button"
        className={`thread${current ? ' current' : ''}`}
        aria-current={current ? 'true' : undefined}
        data-ctx="thread"
        data-chat-id={chat.id}
        onClick={() => void store.getState().openThread(chat)}
        onKeyDown={(e) => {
          if (e.key === 'F2') {
            e.preventDefault();
            store.getState().startThreadRename(chat.id);
          }
        }}
      >
        <span className={`thread-dot${sec ? ` dot-${DOT_GROUPS[sec]}` : ''}`} aria-hidden="true" />
        <span className="thread-title">{title}</span>
        {chat.pinned === true && <span className="thread-pin">고정</span>}
        <span className="thread-time">{busy ? '…' : listTime(chat.updatedAt, new Date())}</span>
      </button>
    </li>
  );
}

function Group({ caption, chats }: { caption: string; chats: readonly ChatSummary[] }) {
  if (chats.length === 0) return null;
  return (
    <section className="thread-group" aria-label={caption}>
      <h3 className="group-caption">{caption}</h3>
      <ul className="thread-list">
        {chats.map((chat) => (
          <ThreadItem key={chat.id} chat={chat} />
        ))}
      </ul>
    </section>
  );
}

const TABS: ReadonlyArray<[ListFilter['kind'], string]> = [
  ['all', '전체'],
  ['student', '학생'],
  ['general', '일반'],
];

export function ListFilters() {
  const store = getPageStore();
  const filter = usePage((s) => s.listFilter);
  const cls = usePage(selectOpenClass);
  const sections = usePage((s) => s.sections);
  const keys = classSections(cls);
  const set = (changes: Partial<ListFilter>) => store.getState().setListFilter(changes);
  const label = (key: string) => sections[key as keyof typeof sections]?.label ?? key;
  return (
    <div className="list-filters">
      <input
        className="field small"
        type="search"
        aria-label="대화 찾기"
        placeholder="대화 찾기"
        value={filter.query}
        onChange={(e) => set({ query: e.target.value })}
      />
      <div className="filter-row">
        <div className="tabs" role="tablist" aria-label="대화 목록 거르기">
          {TABS.map(([kind, text]) => (
            <button
              key={kind}
              type="button"
              role="tab"
              aria-selected={filter.kind === kind}
              className={`tab${filter.kind === kind ? ' on' : ''}`}
              onClick={() => set({ kind })}
            >
              {text}
            </button>
          ))}
        </div>
        <ListPicker
          small
          label="항목"
          value={filter.sec ?? ''}
          display="항목"
          entries={[{ value: '', label: '모든 항목' }, ...keys.map((key) => ({ value: key, label: label(key) }))]}
          onPick={(value) => set({ sec: value === '' ? null : value })}
        />
      </div>
      {filter.sec !== null && (
        <button
          type="button"
          className="chip on"
          aria-label={`${label(filter.sec)} 거르기 빼기`}
          onClick={() => set({ sec: null })}
        >
          {label(filter.sec)} ×
        </button>
      )}
    </div>
  );
}

/** The filtered list, when a filter is set. */
export function FoundThreads() {
  const store = getPageStore();
  const { chats, filter, nameOf } = usePage(
    useShallow((s) => ({ chats: s.chats, filter: s.listFilter, nameOf: s.studentName })),
  );
  if (!filterActive(filter)) return null;
  const shown = chats
    .filter((chat) => matchesFilter(chat, filter, nameOf))
    .sort(
      (a, b) =>
        Number(b.pinned === true) - Number(a.pinned === true) || (b.updatedAt ?? '').localeCompare(a.updatedAt ?? ''),
    );
  if (shown.length === 0) {
    return (
      <div className="found-none">
        <span>맞는 대화가 없어요</span>
        <button
          type="button"
          className="link small"
          onClick={() => store.getState().setListFilter({ kind: 'all', sec: null, query: '' })}
        >
          모두 보기
        </button>
      </div>
    );
  }
  return <Group caption={`대화 ${shown.length}개`} chats={shown} />;
}

export function PinnedAndRooms() {
  const chats = usePage((s) => s.chats);
  const groups = listGroups(chats);
  return (
    <>
      <Group caption="고정" chats={groups.pinned} />
      <Group caption="반 전체" chats={groups.rooms} />
    </>
  );
}

export function GeneralThreads() {
  const chats = usePage((s) => s.chats);
  return <Group caption="일반 대화" chats={listGroups(chats).general} />;
}

export function StudentThreads({ studentId, current }: { studentId: string; current: boolean }) {
  const chats = usePage((s) => s.chats);
  const own = studentThreads(listGroups(chats), studentId, current);
  if (own.length === 0) return null;
  return (
    <ul className="thread-list under-student">
      {own.map((chat) => (
        <ThreadItem key={chat.id} chat={chat} />
      ))}
    </ul>
  );
}
