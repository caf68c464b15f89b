// The centre of the window: the chat head, the start screen of an empty conversation or its
// filter pills and message log, and the composer. The log follows new content while the teacher
// is within 140 px of its bottom, and jumps to the bottom when another conversation is shown or
// the teacher sends a message. A long conversation opens at its end: the log holds its last
// LOG_WINDOW messages and reaches further back as the teacher scrolls near the top.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { ChatMessage } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { selectOpenClass } from '../classes';
import { JobMessage, WroteMessage } from '../classRoom';
import { PendingWork } from './PendingWork';
import { Composer } from '../composer';
import { StartScreen } from '../composer';
import { cardRoles, DraftMessage } from '../drafts';
import { draftKey } from '../drafts';
import { isMemo, type EvidenceNote } from '../record';
import { ChatHead } from './ChatHead';
import { AiMessage, NoteMessage, SentTextCard, TeacherMessage } from './Messages';
import {
  FILTER_LABELS,
  filterMessages,
  NOTHING_FILTERED,
  ROOM_INTRO,
  ROOM_INTRO_SUBJECT,
  type MessageFilter,
} from './messageView';
import { AnswerText } from './AnswerBody';
import { DeleteThreadDialog, RulesCardDialog } from './ThreadDialogs';

export const FOLLOW_PX = 140;
export const LOG_WINDOW = 12;
// How close to the top of the log the earlier messages are put in.
const REACH_PX = 600;

function useNarrow(): boolean {
  const query = '(max-width: 1100px)';
  const [narrow, setNarrow] = useState(() => matchMedia(query).matches);
  useEffect(() => {
    const list = matchMedia(query);
    const changed = () => setNarrow(list.matches);
    list.addEventListener('change', changed);
    return () => list.removeEventListener('change', changed);
  }, []);
  return narrow;
}

function FilterPills() {
  const store = getPageStore();
  const filter = usePage((s) => s.messageFilter);
  return (
    <div className="filter-pills" role="group" aria-label="대화 거르기">
      {FILTER_LABELS.map(([value, label]) => (
        <button
          key={value}
          type="button"
          className="pill"
          aria-pressed={filter === value}
          onClick={() => store.getState().setMessageFilter(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function MemoStrip({ studentId }: { studentId: string }) {
  const notes = usePage((s) => s.notes);
  const [open, setOpen] = useState(true);
  const memos = (notes as EvidenceNote[])
    .filter((n) => n.studentId === studentId && isMemo(n))
    .sort((a, b) => (a.date ?? '').localeCompare(b.date ?? ''));
  if (memos.length === 0) return null;
  const day = (date: string | undefined) => {
    const m = /^\d{4}-(\d{2})-(\d{2})/u.exec(date ?? '');
    return m ? `${Number(m[1])}/${Number(m[2])}` : '';
  };
  return (
    <div className="memo-strip">
      <button type="button" className="link small" aria-expanded={open} onClick={() => setOpen(!open)}>
        학기 중 메모 {memos.length}개
      </button>
      {open && (
        <ul>
          {memos.map((memo) => (
            <li key={memo.id}>
              {day(memo.date)} {memo.evidence ?? ''}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function RoomIntro({ subject }: { subject: boolean }) {
  const message: ChatMessage = { id: 'room-intro', at: '', role: 'ai', say: subject ? ROOM_INTRO_SUBJECT : ROOM_INTRO };
  return (
    <div className="msg msg-ai">
      <AnswerText message={message} />
    </div>
  );
}

// Which of the shown messages the log holds: from `from` to the end. Another conversation or
// filter starts again at the end; reaching back keeps the message that was first in its place on
// the screen (the log's own scroll anchoring is off, so both engines behave alike).
function useLogWindow(log: React.RefObject<HTMLDivElement | null>, windowKey: string, count: number, need = -1) {
  const [held, setHeld] = useState({ key: windowKey, from: Math.max(0, count - LOG_WINDOW) });
  let from = held.key === windowKey ? Math.min(held.from, count) : Math.max(0, count - LOG_WINDOW);
  // A message that must be shown (one a search went to) is taken in with a few before it, so it
  // can stand in the middle, and everything after it.
  const taken = need >= 0 && need < from;
  if (taken) from = Math.max(0, need - LOG_WINDOW / 2);
  if (held.key !== windowKey || taken) setHeld({ key: windowKey, from });
  const anchor = useRef<{ element: Element; top: number } | null>(null);
  useLayoutEffect(() => {
    const kept = anchor.current;
    anchor.current = null;
    const element = log.current;
    if (kept && element && kept.element.isConnected)
      element.scrollTop += kept.element.getBoundingClientRect().top - kept.top;
  }, [log, from]);
  const reachBack = () => {
    const element = log.current;
    if (!element || from === 0 || element.scrollTop > REACH_PX) return;
    const first = element.querySelector('.log-content > .msg');
    anchor.current = first ? { element: first, top: first.getBoundingClientRect().top } : null;
    setHeld({ key: windowKey, from: Math.max(0, from - LOG_WINDOW) });
  };
  return { from, reachBack };
}

// Follows the bottom while the teacher is near it; jumps there for another conversation or a new
// teacher message.
function useFollow(log: React.RefObject<HTMLDivElement | null>, chatKey: string, messages: readonly ChatMessage[]) {
  const near = useRef(true);
  const shownKey = useRef<string | null>(null);
  const teacherCount = useRef(0);
  useLayoutEffect(() => {
    const element = log.current;
    if (!element) return;
    const mine = messages.filter((m) => m.role === 'me').length;
    const jump = shownKey.current !== chatKey || mine > teacherCount.current;
    shownKey.current = chatKey;
    teacherCount.current = mine;
    if (jump || near.current) {
      element.scrollTop = element.scrollHeight;
      near.current = true;
    }
  });
  useEffect(() => {
    const element = log.current;
    const content = element?.firstElementChild;
    if (!element || !content) return;
    const grown = new ResizeObserver(() => {
      if (near.current) element.scrollTop = element.scrollHeight;
    });
    grown.observe(content);
    return () => grown.disconnect();
  }, [log, chatKey]);
  return () => {
    const element = log.current;
    if (element) near.current = element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_PX;
  };
}

function MessageLog({ chatKey, messages }: { chatKey: string; messages: readonly ChatMessage[] }) {
  const { view, filter, studentId, busy, openFolds, drafts, subject } = usePage(
    useShallow((s) => ({
      view: s.view,
      filter: s.messageFilter as MessageFilter,
      studentId: s.selectedStudentId,
      busy: s.busy[chatKey],
      openFolds: s.openFolds,
      // The cards are numbered from the drafts' versions, which may arrive after the conversation.
      drafts: s.drafts,
      subject: selectOpenClass(s)?.kind === 'subject',
    })),
  );
  const log = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => filterMessages(messages, view, filter), [messages, view, filter]);
  const roles = useMemo(
    () =>
      view === 'student' && studentId
        ? cardRoles(
            chatKey,
            shown,
            (sectionKey) => drafts[draftKey(studentId, sectionKey)] ?? null,
            busy?.kind === 'draft' ? (busy.sectionKey ?? null) : null,
            openFolds,
          )
        : new Map(),
    [view, studentId, chatKey, shown, drafts, busy, openFolds],
  );
  const found = usePage((s) => s.foundMessage);
  const need = found ? shown.findIndex((message) => message.id === found) : -1;
  const { from, reachBack } = useLogWindow(log, `${chatKey} ${filter} ${view}`, shown.length, need);
  const onScroll = useFollow(log, chatKey, messages);
  // A window that does not reach far enough up to scroll takes in earlier messages at once.
  useLayoutEffect(reachBack);
  const lastAi = [...messages].reverse().find((m) => m.role === 'ai');
  const liveId = lastAi && lastAi.answered !== true && !busy ? lastAi.id : null;
  return (
    <div
      className="chat-log"
      ref={log}
      onScroll={() => {
        onScroll();
        reachBack();
      }}
      data-ctx="chat"
    >
      <div className="log-content">
        {from === 0 && view === 'student' && studentId && (filter === 'all' || filter === 'memo') && (
          <MemoStrip studentId={studentId} />
        )}
        {from === 0 && view === 'room' && filter === 'all' && <RoomIntro subject={subject} />}
        {shown.slice(from).map((message) => {
          switch (message.role) {
            case 'me':
              return <TeacherMessage key={message.id} message={message} chatKey={chatKey} />;
            case 'ai':
              return (
                <AiMessage
                  key={message.id}
                  message={message}
                  chatKey={chatKey}
                  live={message.id === liveId}
                  last={view === 'student' && !busy && message.id === lastAi?.id}
                />
              );
            case 'note':
              return <NoteMessage key={message.id} message={message} chatKey={chatKey} />;
            case 'job':
              return <JobMessage key={message.id} message={message} />;
            case 'wrote':
              return <WroteMessage key={message.id} message={message} />;
            case 'draft':
              return studentId ? (
                <DraftMessage
                  key={message.id}
                  message={message}
                  studentId={studentId}
                  roles={roles.get(message.id) ?? []}
                  busy={Boolean(busy)}
                />
              ) : null;
            default:
              return null;
          }
        })}
        {filter !== 'all' && shown.length === 0 && <p className="hint nothing">{NOTHING_FILTERED}</p>}
        <PendingWork chatKey={chatKey} />
      </div>
    </div>
  );
}

function EmptyRoster() {
  const store = getPageStore();
  return (
    <div className="empty-roster">
      <p>명단을 붙여 넣으면 시작할 수 있어요.</p>
      <button
        type="button"
        className="link"
        onClick={() => store.getState().openSheet('settings', { settingsFocus: 'roster' })}
      >
        명단 붙이기
      </button>
    </div>
  );
}

export function ChatView() {
  const narrow = useNarrow();
  const chatKey = usePage((s) => s.shownKey());
  const view = usePage((s) => s.view);
  const hasClass = usePage((s) => s.classId !== null);
  const noStudents = usePage((s) => s.students.length === 0);
  const conversation = usePage((s) => (chatKey ? s.conversations[chatKey] : undefined));
  const busy = usePage((s) => (chatKey ? Boolean(s.busy[chatKey]) : false));
  const subjectClass = usePage((s) => selectOpenClass(s)?.kind === 'subject');
  if (view !== 'general' && !hasClass) return null;
  const empty = conversation !== undefined && conversation.messages.length === 0 && !busy;
  return (
    <div className="chat">
      <ChatHead chatKey={chatKey} narrow={narrow} />
      {view === 'student' && noStudents ? (
        <EmptyRoster />
      ) : (
        chatKey &&
        conversation &&
        (empty ? (
          <div className="chat-log">
            {view === 'room' && <RoomIntro subject={subjectClass} />}
            <StartScreen />
          </div>
        ) : (
          <>
            <FilterPills />
            <MessageLog chatKey={chatKey} messages={conversation.messages} />
          </>
        ))
      )}
      {chatKey && <Composer />}
      <DeleteThreadDialog />
      <RulesCardDialog />
      <SentTextCard />
    </div>
  );
}
