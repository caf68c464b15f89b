// What a pasted roster would change before anything is sent: rows whose student key already
// belongs to a student of another name (a mixed class never renames), students who would leave
// the class when the roster replaces it, the member order after a replacement, and the notices
// that report a paste. Pure.

import { studentKey, studentLabel } from './classNaming';
import type { RosterRow } from './parseRoster';

export interface KnownStudent {
  id: string;
  key?: string;
  name: string;
  schoolYear?: number;
  grade: number;
  ban: number;
  no: number;
}

export interface NameClashes {
  clash: RosterRow[];
  lines: string[];
}

function keyOf(student: KnownStudent): string {
  return student.key ?? studentKey(student.schoolYear ?? 0, student.grade, student.ban, student.no);
}

const rowKey = (row: RosterRow, schoolYear: number) => studentKey(schoolYear, row.grade, row.ban, row.no);

/** Rows whose key is a known student's with another name, each with its clash line. */
export function nameClashes(
  rows: readonly RosterRow[],
  students: readonly KnownStudent[],
  schoolYear: number,
): NameClashes {
  const byKey = new Map(students.map((s) => [keyOf(s), s] as const));
  const out: NameClashes = { clash: [], lines: [] };
  for (const row of rows) {
    const known = byKey.get(rowKey(row, schoolYear));
    if (!known || known.name === row.name) continue;
    out.clash.push(row);
    out.lines.push(`${row.grade}-${row.ban} ${row.no} ${known.name} → 명단엔 ${row.name}`);
  }
  return out;
}

/** The rows left when the clashing ones are taken out. */
export function withoutClashes(rows: readonly RosterRow[], clash: readonly RosterRow[]): RosterRow[] {
  const skip = new Set(clash);
  return rows.filter((row) => !skip.has(row));
}

/** Present students whose key is not among the keys of every pasted row. */
export function leavingStudents<S extends KnownStudent>(
  present: readonly S[],
  rows: readonly RosterRow[],
  schoolYear: number,
): S[] {
  const keys = new Set(rows.map((row) => rowKey(row, schoolYear)));
  return present.filter((student) => !keys.has(keyOf(student)));
}

export function leavingLine(student: KnownStudent, mixed: boolean): string {
  return `${studentLabel(student, mixed)} ${student.name}`;
}

/** The members after a replacement: the imported students, then the earlier members that stay. */
export function replacedMembers(
  importedIds: readonly string[],
  earlierIds: readonly string[],
  leavingIds: readonly string[],
): string[] {
  const leaving = new Set(leavingIds);
  const out: string[] = [];
  for (const id of [...importedIds, ...earlierIds.filter((id) => !leaving.has(id))]) {
    if (!out.includes(id)) out.push(id);
  }
  return out;
}

export interface PasteOutcome {
  replace: boolean;
  /** Students of the class after the paste. */
  count: number;
  renamed: number;
  /** Clash lines left out: skipped in the page plus the core's conflicts. */
  leftOut: number;
  /** Students taken out of the class by the replacement. */
  left: number;
}

export function pasteNotice(o: PasteOutcome): string {
  let text = `명단을 ${o.replace ? '바꿨어요' : '더했어요'} · ${o.count}명`;
  if (o.renamed > 0) text += ` (이름이 바뀐 학생 ${o.renamed}명)`;
  if (o.leftOut > 0) text += ` (이미 있는 학생과 이름이 다른 ${o.leftOut}줄은 뺐어요)`;
  if (o.left > 0) text += ` (반에서 뺀 학생 ${o.left}명)`;
  return text;
}

/** The whole class as spreadsheet lines: ["g-b" ⇥] number ⇥ name ⇥ text. */
export function classTableText(
  students: readonly KnownStudent[],
  textOf: (studentId: string) => string,
  subjectClass: boolean,
): string {
  return students
    .map((s) => {
      const lead = subjectClass ? `${s.grade}-${s.ban}\t` : '';
      return `${lead}${s.no}\t${s.name}\t${textOf(s.id)}`;
    })
    .join('\n');
}
