// What the composer and its start screen offer: the placeholder lists per view, the page's own
// first question about a student, and the particles it needs. Pure.
import { DEFAULT_ACTIVITIES } from '../../lib/classNaming';
import { hasFinal } from '../../lib/hangul';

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

/** The longest entry that fits `width`, else the shortest. */
export function fittedPlaceholder(list: readonly string[], width: number, measure: (text: string) => number): string {
  const fitting = list.filter((text) => measure(text) <= width);
  if (fitting.length === 0) return list[list.length - 1] ?? '';
  return fitting.reduce((best, text) => (measure(text) > measure(best) ? text : best));
}

const particle = (name: string, withFinal: string, without: string) => name + (hasFinal(name) ? withFinal : without);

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
