// The head over a conversation: the general, room, no-student and student forms, with the
// student picker, "다음 학생" and, on narrow layouts, the button that opens the right panel.
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { selectOpenClass, selectSelectedStudent } from '../classes';
import { isMemo, type EvidenceNote } from '../record';
import { roomHeadLine, studentHeadLine } from './messageView';
import { shownTitle } from './threadList';

function targetChatId(key: string): string {
  const hash = key.indexOf('#');
  if (key.startsWith('general:')) return key.slice('general:'.length);
  return hash < 0 ? '' : key.slice(hash + 1);
}

function StudentPicker() {
  const store = getPageStore();
  const { students, view, selected, subject } = usePage(
    useShallow((s) => ({
      students: s.students,
      view: s.view,
      selected: s.selectedStudentId,
      subject: selectOpenClass(s)?.kind === 'subject',
    })),
  );
  return (
    <ListPicker
      label="대상 고르기"
      value={view === 'room' ? 'room' : selected}
      entries={[
        { value: 'room', label: '반 전체' },
        ...students.map((st) => ({
          value: st.id,
          label: subject ? `${st.grade}-${st.ban} ${st.no} ${st.name}` : `${st.no} ${st.name}`,
        })),
      ]}
      onPick={(value) => void (value === 'room' ? store.getState().openRoom() : store.getState().selectStudent(value))}
    />
  );
}

// The line beside the name takes the head's free width and is cut with "…" when it runs out,
// so the buttons keep one line of their own; the whole line shows as its tooltip.
function HeadLine({ text }: { text: string }) {
  return (
    <span className="head-line" title={text}>
      {text}
    </span>
  );
}

export function ChatHead({ chatKey, narrow }: { chatKey: string | null; narrow: boolean }) {
  const store = getPageStore();
  const view = usePage((s) => s.view);
  const cls = usePage(selectOpenClass);
  const students = usePage((s) => s.students);
  const student = usePage(selectSelectedStudent);
  const materials = usePage((s) => s.materials.length);
  const notes = usePage((s) => s.notes);
  const profile = usePage((s) => (chatKey ? (s.conversations[chatKey]?.profile ?? null) : null));
  const chat = usePage((s) => (chatKey ? s.chats.find((c) => c.id === targetChatId(chatKey)) : undefined));
  const stored = typeof chat?.title === 'string' ? chat.title.trim() : '';
  const subject = cls?.kind === 'subject';

  if (view === 'general') {
    return (
      <header className="chat-head">
        <h2 className="head-name">{chat ? shownTitle(chat, () => null) : '새 대화'}</h2>
        <span className="head-line">일반 대화</span>
      </header>
    );
  }
  if (!cls) return null;
  if (view === 'room') {
    return (
      <header className="chat-head">
        <StudentPicker />
        <h2 className="head-name">반 전체</h2>
        <HeadLine text={roomHeadLine(stored, cls.name, students.length, materials, subject)} />
        <button type="button" className="btn small ghost" onClick={() => store.getState().openBatch()}>
          반 전체 초안 한 번에
        </button>
        {narrow && (
          <button type="button" className="btn small" onClick={() => store.getState().togglePanel()}>
            반 현황
          </button>
        )}
      </header>
    );
  }
  if (!student) {
    return (
      <header className="chat-head">
        <StudentPicker />
        <span className="head-line">학생 없음</span>
      </header>
    );
  }
  const memoCount = (notes as EvidenceNote[]).filter((n) => n.studentId === student.id && isMemo(n)).length;
  return (
    <header className="chat-head">
      <StudentPicker />
      <h2 className="head-name">{student.name}</h2>
      <HeadLine
        text={studentHeadLine({
          title: stored,
          subjectClass: subject,
          grade: student.grade,
          ban: student.ban,
          no: student.no,
          profile,
          memoCount,
        })}
      />
      <button type="button" className="btn small ghost" onClick={() => store.getState().openSearch(student.name)}>
        자료에서 찾기
      </button>
      <button type="button" className="btn small" onClick={() => void store.getState().nextStudent()}>
        다음 학생
      </button>
      {narrow && (
        <button type="button" className="btn small" onClick={() => store.getState().togglePanel()}>
          학교생활기록부
        </button>
      )}
    </header>
  );
}
