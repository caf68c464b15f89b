// The question "누구 과제인가요?": the choices offered for a file, the pages each student handed
// in, the sum line, whether "시작" may start, and the assignment it sends. Pure.

export type AssignKind = 'order' | 'one' | 'class-wide' | 'unknown';

export type ScanAssign =
  | { kind: 'one'; studentId: string }
  | { kind: 'order'; per: number; absent: string[] }
  | { kind: 'class-wide' }
  | { kind: 'unknown' };

export interface WhoChoice {
  kind: AssignKind;
  label: string;
  explain: string;
}

const CHOICES: readonly WhoChoice[] = [
  { kind: 'order', label: '여러 학생', explain: '번호순 · 학생마다 같은 쪽 수' },
  { kind: 'one', label: '한 학생', explain: '파일 전체가 한 학생 것' },
  { kind: 'class-wide', label: '반 전체', explain: '한 쪽에 여러 학생' },
  { kind: 'unknown', label: '모름', explain: 'PC가 이름을 읽어 나눔' },
];

export const EMPTY_ROSTER = '반 명단이 비어 있어요.';
export const DEFAULT_PER = 2;

/** The choices for a file of `pages` pages, in order; the first is preselected. */
export const offeredChoices = (pages: number): WhoChoice[] => CHOICES.filter((c) => c.kind !== 'order' || pages >= 2);

/** The pages per student as typed: a non-number is 1, then at least 1 and at most the pages. */
export function clampPer(typed: string | number, pages: number): number {
  const value = typeof typed === 'number' ? typed : Number.parseInt(typed.trim(), 10);
  const whole = Number.isFinite(value) ? Math.floor(value) : 1;
  return Math.max(1, Math.min(Math.max(1, pages), whole));
}

export interface SumLine {
  text: string;
  /** The students' pages add up to the file's. */
  fine: boolean;
}

/** s = roster − absent (at least 0): none, a match, or a mismatch (a warning). */
export function sumLine(rosterSize: number, absent: number, per: number, pages: number): SumLine {
  const s = Math.max(0, rosterSize - absent);
  if (s === 0) return { text: '낸 학생이 없어요.', fine: false };
  if (s * per === pages) return { text: `${s}명 × ${per}쪽 = ${pages}쪽`, fine: true };
  return { text: `${s}명 × ${per}쪽 = ${s * per}쪽인데 파일은 ${pages}쪽이에요.`, fine: false };
}

export interface WhoAnswer {
  kind: AssignKind;
  /** The student picked for `one`. */
  studentId: string | null;
  per: number;
  /** The ids ticked under "안 낸 학생". */
  absent: readonly string[];
}

/** Whether "시작" starts, for a roster of `rosterSize` students. */
export function canStart(answer: WhoAnswer, rosterSize: number, pages: number): boolean {
  if (answer.kind === 'one') return rosterSize > 0 && answer.studentId !== null;
  if (answer.kind === 'order')
    return pages >= 2 && rosterSize > 0 && sumLine(rosterSize, answer.absent.length, answer.per, pages).fine;
  return true;
}

/** The assignment of `scan_start`. */
export function assignOf(answer: WhoAnswer): ScanAssign {
  if (answer.kind === 'one') return { kind: 'one', studentId: answer.studentId ?? '' };
  if (answer.kind === 'order') return { kind: 'order', per: answer.per, absent: [...answer.absent] };
  return { kind: answer.kind };
}

/** "안 낸 학생" with " {k}명" once some are ticked. */
export const absentLabel = (ticked: number) => (ticked > 0 ? `안 낸 학생 ${ticked}명` : '안 낸 학생');
