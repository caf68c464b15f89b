// What the quick memo writes and says: the memo note saved for one student of a class, the class
// label, the candidate buttons of an open choice and the status lines. Pure.
import type { ClassRecord, NoteInput, StudentRecord } from '../../bridge/records';
import { KIND_LABELS } from '../../lib/classNaming';
import { SECTION_DOMAIN_WORDS, memoSection } from '../../lib/memoSection';

export const MEMO_TAG = '메모';
export const NO_CLASS_STATUS = '반이 아직 없어요. 미르담에서 반을 먼저 만들어 주세요.';
export const POPUP_NOBODY = '학생을 찾지 못했어요. 이름이나 번호로 시작해 주세요.';
export const POPUP_STATUS = 'Enter 저장 · Esc 닫기';
/** The pop-up's status once typing dropped a choice. */
export const POPUP_RESET_STATUS = 'Enter 저장 · Esc 닫기.';
export const MEMO_EXAMPLE = '가람 발표에서 반례를 제시함';
export const EXAMPLE_PLACEHOLDER = `이름이나 번호 + 한 줄. 예: ${MEMO_EXAMPLE}`;

type MemoClass = Pick<ClassRecord, 'id' | 'name' | 'kind' | 'subject'>;

/** The class name and its kind, without member classes: "2학년 3반 · 담임 반". */
export function memoLabel(cls: Pick<ClassRecord, 'name' | 'kind'>): string {
  return `${cls.name} · ${KIND_LABELS[cls.kind] ?? cls.kind}`;
}

export const readyStatus = (label: string) => `${label}에 저장 · Enter 저장 · Esc 닫기`;
export const windowPlaceholder = (label: string) => `${label}에 저장 · 이름이나 번호 + 한 줄`;
export const nobodyStatus = (label: string) => `${label}에서 학생을 찾지 못했어요. 이름이나 번호로 시작해 주세요.`;
export const savedText = (names: readonly string[]) => `${names.join(', ')}에게 저장했어요`;

/** "누구인가요? 숫자키 1·2로 고르세요." for a choice of `count` students. */
export function choicePrompt(count: number): string {
  const keys = Array.from({ length: count }, (_, i) => String(i + 1)).join('·');
  return `누구인가요? 숫자키 ${keys}로 고르세요.`;
}

/** The button of candidate n: "1 최하늘 (4번)", or "1 한솔 (2-1 2번)" in a subject class. */
export function candidateText(n: number, student: StudentRecord, kind: ClassRecord['kind']): string {
  const number = kind === 'subject' ? `${student.grade}-${student.ban} ${student.no}` : String(student.no);
  return `${n} ${student.name} (${number}번)`;
}

/** The memo note of one student: a subject class files it under its subject section; other
 *  classes under the homeroom section the words of the text point to. `today` is "YYYY-MM-DD". */
export function memoNote(cls: MemoClass, studentId: string, text: string, today: string): NoteInput {
  const base = { studentId, date: today, activity: MEMO_TAG, evidence: text, tags: [MEMO_TAG] };
  if (cls.kind === 'subject') {
    const subject = cls.subject?.trim() ? cls.subject : cls.name;
    return { ...base, classId: cls.id, domain: subject, sectionKeys: [`subject:${cls.id}`] };
  }
  const section = memoSection(text);
  return { ...base, domain: SECTION_DOMAIN_WORDS[section], sectionKeys: [section] };
}

/** The class the memo window saves into: the one asked for, else the main window's last class,
 *  else the first homeroom class, else the first class. */
export function memoClass<C extends Pick<ClassRecord, 'id' | 'kind'>>(
  classes: readonly C[],
  asked: string | null,
  lastPlace: string | null,
): C | null {
  const byId = (id: string | null) => (id ? classes.find((cls) => cls.id === id) : undefined);
  return byId(asked) ?? byId(lastPlace) ?? classes.find((cls) => cls.kind === 'homeroom') ?? classes[0] ?? null;
}
