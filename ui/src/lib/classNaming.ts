// Naming and numbering rules of classes made from a roster: a homeroom's grade and class number
// read from its name, the name of an unnamed subject class from the classes its students come
// from, a mixed class's grade, and the short labels and lines the roster messages show. Pure.

import type { RosterRow } from './parseRoster';

import type { ClassKind } from '../bridge/records';

export type { ClassKind };

export const CLASS_KINDS: readonly ClassKind[] = ['homeroom', 'subject', 'club'];

export const KIND_LABELS: Record<ClassKind, string> = {
  homeroom: '담임 반',
  subject: '교과 반',
  club: '동아리',
};

export const DEFAULT_HOMEROOM_NAME = '2학년 3반';

/** The yearly activities a class offers the interview until it keeps its own list. */
export const DEFAULT_ACTIVITIES: readonly string[] = [
  '3월 학급 임원 선거',
  '5월 체육대회',
  '6월 현장체험학습',
  '7월 학급 회의(축제 준비)',
  '9월 진로의 날',
  '10월 축제 학급 부스',
  '1인 1역',
  '모둠 수업',
  '아침 독서',
  '청소 구역',
];

export type HomeroomNumbers = { grade: number; ban: number; error?: undefined } | { error: string };

const NAME_EXAMPLE = '「2학년 3반」이나 「2-3」처럼 적어 주세요.';
export const MAX_GRADE = 3;

/** A homeroom's grade and class number read from its name ("2026학년도 1학년 3반", "1-3",
 *  "고1 3반", "2026 1-3"), or the sentence that refuses it. A four-digit number is the school
 *  year, never a grade, and must be `schoolYear`; the grade must be 1 to 3; a name without a
 *  grade or a class number is refused rather than guessed. */
export function homeroomNumbers(name: string, schoolYear: number): HomeroomNumbers {
  let rest = name.trim();
  const year = /(?<![0-9])([0-9]{4})(?![0-9])\s*(?:학년도|년도|년)?/.exec(rest);
  if (year) {
    if (Number(year[1]) !== schoolYear) {
      return {
        error: `반 이름의 ${year[1]}학년도가 설정의 학년도(${schoolYear}학년도)와 달라요. 반 이름이나 설정의 학년도를 고쳐 주세요.`,
      };
    }
    rest = rest.slice(0, year.index) + ' ' + rest.slice(year.index + year[0].length);
  }
  const pair = /([0-9]+)\s*[-–]\s*([0-9]+)/.exec(rest);
  const grade = /([0-9]+)\s*학년/.exec(rest)?.[1] ?? /고\s*([0-9]+)/.exec(rest)?.[1] ?? pair?.[1];
  const ban = /([0-9]+)\s*반/.exec(rest)?.[1] ?? pair?.[2];
  if (grade === undefined) return { error: `반 이름에서 학년을 찾지 못했어요. ${NAME_EXAMPLE}` };
  if (ban === undefined) return { error: `반 이름에서 반 번호를 찾지 못했어요. ${NAME_EXAMPLE}` };
  const numbers = { grade: Number(grade), ban: Number(ban) };
  if (numbers.grade < 1 || numbers.grade > MAX_GRADE) {
    return { error: `${numbers.grade}학년은 없어요. 학년은 1학년부터 ${MAX_GRADE}학년까지예요.` };
  }
  if (numbers.ban < 1) return { error: `${numbers.ban}반은 없어요. 반 번호는 1부터 적어 주세요.` };
  return numbers;
}

/** "문학 · 2-1, 2-3": the subject and the distinct classes of the rows in grade and class order. */
export function subjectClassName(subject: string, rows: readonly RosterRow[]): string {
  const pairs = new Map<string, [number, number]>();
  for (const row of rows) pairs.set(`${row.grade}-${row.ban}`, [row.grade, row.ban]);
  const sorted = [...pairs.entries()].sort(([, a], [, b]) => a[0] - b[0] || a[1] - b[1]);
  return sorted.length === 0 ? subject : `${subject} · ${sorted.map(([text]) => text).join(', ')}`;
}

/** The grade most rows have; between equally frequent grades, the one met first. */
export function mostFrequentGrade(rows: readonly RosterRow[]): number | null {
  const counts = new Map<number, number>();
  for (const row of rows) counts.set(row.grade, (counts.get(row.grade) ?? 0) + 1);
  let best: number | null = null;
  let bestCount = 0;
  for (const [grade, count] of counts) {
    if (count > bestCount) {
      best = grade;
      bestCount = count;
    }
  }
  return best;
}

/** A student's key: school year, grade, class number and number joined by hyphens. */
export function studentKey(schoolYear: number, grade: number, ban: number, no: number): string {
  return `${schoolYear}-${grade}-${ban}-${no}`;
}

export interface StudentNumbers {
  grade: number;
  ban: number;
  no: number;
}

/** "2-3 15" where the class mixes classes, else "15". */
export function studentLabel(student: StudentNumbers, mixed: boolean): string {
  return mixed ? `${student.grade}-${student.ban} ${student.no}` : String(student.no);
}

/** The class text of one added student: "2-3" (or "2–3") → grade and class number. */
export function parseClassText(text: string): { grade: number; ban: number } | null {
  const m = /^([0-9])[-–]([0-9]{1,2})$/.exec(text.trim());
  return m ? { grade: Number(m[1]), ban: Number(m[2]) } : null;
}

/** A whole number of at least 1 written in a field, else null. */
export function wholeNumber(text: string): number | null {
  const trimmed = text.trim();
  return /^[0-9]+$/.test(trimmed) && Number(trimmed) >= 1 ? Number(trimmed) : null;
}
