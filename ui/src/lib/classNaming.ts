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

/** A homeroom's grade and class number from its name: "2학년 3반", "3-5"; 1 where none. */
export function homeroomNumbers(name: string): { grade: number; ban: number } {
  const pair = /(\d+)-(\d+)/.exec(name);
  const grade = /(\d+)\s*학년/.exec(name)?.[1] ?? pair?.[1];
  const ban = /(\d+)\s*반/.exec(name)?.[1] ?? pair?.[2];
  return { grade: grade ? Number(grade) : 1, ban: ban ? Number(ban) : 1 };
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
