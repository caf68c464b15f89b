// The start screen of an open, loaded, empty conversation: the heading, the target and section
// pickers, and the starters. Those that put text fill the composer, those that send put their text
// into the composer and send it; the ones that pick files or search the class's files arrive with
// the files shelf and are shown disabled until then.
import { useShallow } from 'zustand/react/shallow';
import type { SectionKey } from '../../bridge/records';
import { classSections } from '../../lib/sections';
import { getPageStore, usePage, type PageState } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { selectOpenClass, selectSelectedStudent } from '../classes';
import { classSubject } from '../../lib/recordView';
import { isMemo, isReady, studentEvidence, type EvidenceNote } from '../record';
import { fillComposer } from './Composer';
import { firstQuestion } from './starters';

interface Starter {
  label: string;
  fill?: string;
  send?: string;
  run?: () => void;
}

function studentStarters(s: PageState, studentId: string): Starter[] {
  const cls = selectOpenClass(s);
  const keys = classSections(cls);
  const label = (key: SectionKey) => s.sections[key].label;
  const hasText = (key: SectionKey) => (s.draftOf(studentId, key)?.current ?? '') !== '';
  const evidence = studentEvidence(s.notes as EvidenceNote[], studentId);
  const start = keys.find((key) => key === s.startSec);
  const candidates = [...new Set([...(start ? [start] : []), ...keys.filter((key) => !hasText(key))])].slice(0, 2);
  const out: Starter[] = [];
  for (const key of candidates) {
    if (hasText(key)) out.push({ label: `지금 쓴 ${label(key)} 다듬어 줘`, fill: `${label(key)}을 ` });
    else if (isReady(evidence, key) || evidence.scenes.length + evidence.memos.length > 0)
      out.push({ label: `기록으로 ${label(key)} 초안 써 줘`, send: `기록을 보고 ${label(key)} 초안 써 줘` });
  }
  out.push({ label: '이 학생 이야기부터 물어봐 줘', run: () => void askFirstQuestion(studentId) });
  const written = keys.find((key) => hasText(key) && !candidates.includes(key));
  if (out.length < 4 && written)
    out.push({ label: `지금 쓴 ${label(written)} 다듬어 줘`, fill: `${label(written)}을 ` });
  if (out.length < 4 && Object.values(s.materialTexts).some((t) => t.trim() !== ''))
    out.push({
      label: '자료에서 이 학생 내용 찾아 줘',
      run: () => void getPageStore().getState().findInMaterials(studentId),
    });
  return out.slice(0, 4);
}

function roomStarters(s: PageState): Starter[] {
  const cls = selectOpenClass(s);
  const keys = classSections(cls);
  const key = keys.find((k) => k === s.startSec) ?? keys[0]!;
  const label = s.sections[key].label;
  const subject = cls?.kind === 'subject' ? classSubject(cls) : null;
  const out: Starter[] = [
    {
      label: `반 전체 ${label} 빈칸 채워 줘`,
      send: `기록이 있고 아직 글이 없는 학생들의 ${label} 초안을 한꺼번에 써 줘.`,
    },
    {
      label: '기록이 부족한 학생 알려 줘',
      send: `${label} 기록이 없거나 적은 학생을 알려 주고, 어떤 기록이 더 있으면 좋을지 짧게 정리해 줘.`,
    },
  ];
  if (Object.values(s.materialTexts).some((t) => t.trim() !== ''))
    out.push({
      label: '자료에서 학생별 기록 찾아 줘',
      send: subject
        ? `반 자료를 모두 읽고, 학생별로 ${subject} 수업에서 보인 사실을 찾아 기록해 줘.`
        : '반 자료를 모두 읽고, 학생별로 학교생활기록부에 쓸 만한 사실을 찾아 기록해 줘.',
    });
  return out;
}

const GENERAL_STARTERS: Starter[] = [
  { label: '가정통신문 문장 다듬어 줘', fill: '아래 가정통신문을 학부모가 읽기 쉽게 다듬어 줘.\n' },
  { label: '긴 글을 세 줄로 요약해 줘', fill: '아래 글을 세 줄로 요약해 줘.\n' },
  { label: '엑셀 표 정리해 줘', run: () => void getPageStore().getState().pickFiles(true) },
  {
    label: '수업 활동 아이디어 내 줘',
    send: '고등학교 수업에서 학생들이 직접 참여하는 활동 아이디어를 다섯 가지 알려 줘.',
  },
];

/** Adds the page's first question about the student as a page-made AI message and saves it. */
async function askFirstQuestion(studentId: string): Promise<void> {
  const store = getPageStore().getState();
  const key = store.studentChats[studentId];
  const student = store.students.find((st) => st.id === studentId);
  const conversation = key ? store.conversations[key] : undefined;
  if (!key || !student || !conversation || conversation.messages.length > 0) return;
  const memos = (store.notes as EvidenceNote[])
    .filter((note) => note.studentId === studentId && isMemo(note))
    .sort((a, b) => (b.date ?? '').localeCompare(a.date ?? ''));
  const latest = memos[0];
  const cls = selectOpenClass(store);
  const asked = firstQuestion({
    name: student.name,
    memo: latest ? { date: latest.date ?? '', text: latest.evidence ?? '' } : null,
    subject: cls?.kind === 'subject' ? classSubject(cls) : null,
    activityNames: cls?.activityNames ?? [],
  });
  const message = store.newMessage({
    role: 'ai',
    local: true,
    ready: [],
    say: asked.say,
    questions: [{ text: asked.question, options: asked.options, multi: true }],
  });
  await store.appendMessages(key, [message]);
  await getPageStore().getState().saveConversation(key);
}

export function StartScreen() {
  const store = getPageStore();
  const { view, students, startSec, studentId, subject } = usePage(
    useShallow((s) => ({
      view: s.view,
      students: s.students,
      startSec: s.startSec,
      studentId: s.selectedStudentId,
      subject: selectOpenClass(s)?.kind === 'subject',
    })),
  );
  const cls = usePage(selectOpenClass);
  const sections = usePage((s) => s.sections);
  const student = usePage(selectSelectedStudent);
  // The whole state: the starters read drafts, notes and files, and the screen is small.
  const state = usePage((s) => s);
  const starters =
    view === 'general'
      ? GENERAL_STARTERS
      : view === 'room'
        ? roomStarters(state)
        : student
          ? studentStarters(state, student.id)
          : [];
  const targetValue = view === 'general' ? 'general' : view === 'room' ? 'room' : `student:${studentId ?? ''}`;
  const targets = [
    { value: 'general', label: '없음 (일반 대화)' },
    ...(cls ? [{ value: 'room', label: '반 전체' }] : []),
    ...students.map((st) => ({
      value: `student:${st.id}`,
      label: subject ? `${st.grade}-${st.ban} ${st.no} ${st.name}` : `${st.no} ${st.name}`,
    })),
  ];
  const pickTarget = (value: string) => {
    if (value === targetValue) return;
    if (value === 'general' || value === 'room') void store.getState().newThread(value);
    else void store.getState().newThread('student', value.slice('student:'.length));
  };
  const keys = classSections(cls);
  return (
    <div className="start-screen">
      <h2 className="start-title">{view === 'general' ? '무엇을 할까요?' : '무엇을 쓸까요?'}</h2>
      <div className="start-pickers">
        <ListPicker label="대상" value={targetValue} entries={targets} onPick={pickTarget} />
        {view !== 'general' && (
          <ListPicker
            label="항목"
            value={startSec}
            display={startSec ? undefined : '항목 고르기'}
            entries={keys.map((key) => ({ value: key, label: sections[key].label }))}
            onPick={(value) => store.getState().pickStartSection(value)}
          />
        )}
      </div>
      <div className="starters" role="group" aria-label="이렇게 시작해 보세요">
        <div className="starters-caption">이렇게 시작해 보세요</div>
        {starters.map((starter) => (
          <button
            key={starter.label}
            type="button"
            className="starter"
            disabled={starter.fill === undefined && starter.send === undefined && !starter.run}
            onClick={() => {
              if (starter.fill !== undefined) fillComposer(starter.fill);
              else if (starter.send !== undefined) void store.getState().sendText(starter.send);
              else starter.run?.();
            }}
          >
            {starter.label}
          </button>
        ))}
      </div>
    </div>
  );
}
