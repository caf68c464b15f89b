// What the composer and its start screen offer: the placeholder lists per view, the page's own
// first question about a student, and the particles it needs. Pure.
import { DEFAULT_ACTIVITIES } from '../../lib/classNaming';
import { particle } from '../../lib/hangul';

export const PLACEHOLDERS: Record<'general' | 'room' | 'student', readonly string[]> = {
  general: ['무엇이든 적거나 파일을 끌어다 놓으세요', '무엇이든 적어 주세요', '메시지'],
  room: ['반 전체에 시킬 일을 적어 주세요. 파일을 붙여도 돼요.', '반 전체에 시킬 일', '메시지'],
  student: [
    '자유롭게 적거나 파일을 붙이세요. 예: 상담 기록 보고 행동특성 및 종합의견 써 줘',
    '자유롭게 적거나 파일을 붙이세요',
    '적거나 파일 붙이기',
    '메시지',
  ],
};

// The example of the student list names the section the open class writes: a subject class
// writes no 행동특성, a club only its 동아리활동.
const STUDENT_EXAMPLES: Readonly<Record<string, string>> = {
  subject: '자유롭게 적거나 파일을 붙이세요. 예: 수업 메모 보고 과목별 세부능력 및 특기사항 써 줘',
  club: '자유롭게 적거나 파일을 붙이세요. 예: 활동 메모 보고 동아리활동 써 줘',
};

/** The placeholder list of a view in a class of `classKind`. */
export function placeholderList(view: keyof typeof PLACEHOLDERS, classKind: string | undefined): readonly string[] {
  const example = view === 'student' && classKind !== undefined ? STUDENT_EXAMPLES[classKind] : undefined;
  return example ? [example, ...PLACEHOLDERS.student.slice(1)] : PLACEHOLDERS[view];
}

/** The longest entry that fits `width`, else the shortest. */
export function fittedPlaceholder(list: readonly string[], width: number, measure: (text: string) => number): string {
  const fitting = list.filter((text) => measure(text) <= width);
  if (fitting.length === 0) return list[list.length - 1] ?? '';
  return fitting.reduce((best, text) => (measure(text) > measure(best) ? text : best));
}

/** A class's activity names as the first question offers them: a leading month ("3월 ") and
 *  parenthesised parts removed, empty ones dropped. */
export function cleanActivityNames(names: readonly string[]): string[] {
  return names
    .map((name) =>
      name
        .replace(/^\s*\d{1,2}월\s+/u, '')
        .replace(/\([^)]*\)|（[^）]*）/gu, '')
        .replace(/\s+/gu, ' ')
        .trim(),
    )
    .filter((name) => name !== '');
}

export interface FirstQuestion {
  say: string;
  question: string;
  options: string[];
}

export interface FirstQuestionInput {
  name: string;
  /** The latest memo: its date ("YYYY-MM-DD") and text. */
  memo: { date: string; text: string } | null;
  subject: string | null;
  activityNames: readonly string[];
}

const monthDay = (date: string) => {
  const match = /^\d{4}-(\d{2})-(\d{2})/u.exec(date);
  return match ? `${Number(match[1])}/${Number(match[2])}` : date;
};

/** The page's first question about a student, by what the page knows of the student. */
export function firstQuestion(input: FirstQuestionInput): FirstQuestion {
  const trim = (list: readonly string[]) =>
    list
      .map((o) => o.trim())
      .filter(Boolean)
      .slice(0, 6);
  if (input.memo) {
    return {
      say: `${monthDay(input.memo.date)}에 「${input.memo.text.trim()}」라고 적어 두셨네요.`,
      question: `그때 ${particle(input.name, '이', '가')} 보인 모습에 가까운 것은?`,
      options: trim(['먼저 나섬', '끝까지 해냄', '친구를 도움', '새 방법을 찾음', '차분히 설명함']),
    };
  }
  if (input.subject) {
    return {
      say: '',
      question: `${input.subject} 수업에서 ${particle(input.name, '이', '가')} 눈에 띈 장면은?`,
      options: trim(['수행평가', '발표', '토론', '모둠 활동', '수업 중 질문', '글쓰기']),
    };
  }
  const names = cleanActivityNames(input.activityNames.length > 0 ? input.activityNames : DEFAULT_ACTIVITIES);
  return {
    say: '',
    question: `${particle(input.name, '을', '를')} 떠올리면 어떤 장면이 먼저 보이나요?`,
    options: trim([...names.slice(0, 4), '수업 시간', '쉬는 시간']),
  };
}

export interface Suggestion {
  label: string;
  /** The text the button sends; none for a button that is not in the page yet. */
  send?: string;
  /** The button searches the class's files for the student. */
  find?: boolean;
  /** The button opens the file dialog for the class's folder. */
  pick?: boolean;
}

export interface SuggestionInput {
  view: 'general' | 'room' | 'student';
  /** The teacher has sent something in this conversation. */
  sent: boolean;
  hasStudent: boolean;
  /** The view's files include some with text. */
  filesWithText: boolean;
  /** The subject of a subject class, else null. */
  subject: string | null;
  /** The section {sec} is ready to be written from the student's records. */
  ready: boolean;
}

/** The buttons above the composer (the composer hides them while busy and on the start screen). */
export function suggestions(input: SuggestionInput): Suggestion[] {
  const sec = input.subject !== null ? '과목별 세부능력 및 특기사항' : '행동특성 및 종합의견';
  const find: Suggestion = { label: '자료에서 찾아 줘', find: true };
  if (input.view === 'general') return [];
  if (input.sent) return input.view !== 'room' && input.hasStudent && input.filesWithText ? [find] : [];
  if (input.view === 'room') {
    if (!input.filesWithText) return [{ label: '반 자료 넣기', pick: true }];
    return [
      {
        label: '자료에서 학생별 기록 모두 찾아 줘',
        send: input.subject
          ? `반 자료를 모두 읽고, 학생별로 ${input.subject} 수업에서 보인 사실을 찾아 기록해 줘.`
          : '반 자료를 모두 읽고, 학생별로 학생부에 쓸 만한 사실을 찾아 기록해 줘.',
      },
      {
        label: '기록이 부족한 학생 알려 줘',
        send: `${sec} 기록이 없거나 적은 학생을 알려 주고, 어떤 기록이 더 있으면 좋을지 짧게 정리해 줘.`,
      },
      { label: `기록 있는 학생 ${sec} 한꺼번에 써 줘`, send: `기록이 있는 학생들의 ${sec} 초안을 한꺼번에 써 줘.` },
    ];
  }
  if (!input.hasStudent) return [];
  const out: Suggestion[] = input.filesWithText
    ? [find, { label: `자료 보고 ${sec} 써 줘`, send: `반 자료에서 이 학생 부분을 읽고 ${sec}을 써 줘.` }]
    : [{ label: '반 자료 넣기', pick: true }];
  if (input.ready) out.push({ label: `${sec} 초안 써 줘`, send: `${sec} 써 줘` });
  out.push(
    input.subject
      ? { label: '수업 장면 물어봐 줘', send: `${input.subject} 수업에서 이 학생이 보인 모습을 물어봐 줘.` }
      : { label: '진로 쓸 거리 물어봐 줘', send: '진로활동에 쓸 거리를 물어봐 줘.' },
  );
  return out;
}
