// A downloaded NEIS workbook against the program's classes: which class the workbook belongs to,
// which student each workbook row names, what text goes into it and how it weighs against the
// area's NEIS byte limit. The workbook arrives as the core reads it (`neis_read`): its kind and
// one entry per student row, the numbers as text. Pure functions.
import type { ClassKind, ClassRecord, DraftRecord, SectionKey, StudentRecord } from '../../bridge/records';
import { neisMeasure, neisTidy } from '../../lib/neis';

export type NeisKind = 'subject' | 'autonomy' | 'career' | 'behavior' | 'club';

export interface NeisRow {
  row: number;
  name: string;
  no: string;
  grade: string;
  ban: string;
  year: string;
  status: string;
  subject: string;
  splitNo: string;
  club: string;
}

export interface NeisTemplate {
  kind: NeisKind;
  rows: NeisRow[];
}

export interface NeisArea {
  section: SectionKey;
  label: string;
  classKind: ClassKind;
}

export const NEIS_AREAS: Readonly<Record<NeisKind, NeisArea>> = {
  subject: { section: 'subject_detail', label: '과목별 세부능력 및 특기사항', classKind: 'subject' },
  autonomy: { section: 'autonomy', label: '자율·자치활동', classKind: 'homeroom' },
  career: { section: 'career', label: '진로활동', classKind: 'homeroom' },
  behavior: { section: 'behavior', label: '행동특성 및 종합의견', classKind: 'homeroom' },
  club: { section: 'club', label: '동아리활동', classKind: 'club' },
};

/** The area's limit when the sections list gives none. */
export const DEFAULT_NEIS_LIMIT = 1500;

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

/** The core's answer as the page reads it; null for an answer without a known kind. */
export function readTemplate(answer: unknown): NeisTemplate | null {
  const fields = (answer ?? {}) as { kind?: unknown; rows?: unknown };
  if (typeof fields.kind !== 'string' || !(fields.kind in NEIS_AREAS)) return null;
  const rows = Array.isArray(fields.rows) ? (fields.rows as Record<string, unknown>[]) : [];
  return {
    kind: fields.kind as NeisKind,
    rows: rows
      .filter((r) => r && typeof r === 'object' && Number.isInteger(Number(r.row)))
      .map((r) => ({
        row: Number(r.row),
        name: text(r.name),
        no: text(r.no),
        grade: text(r.grade),
        ban: text(r.ban),
        year: text(r.year),
        status: text(r.status),
        subject: text(r.subject),
        splitNo: text(r.splitNo),
        club: text(r.club),
      })),
  };
}

// A number written in a cell: leading zeros and blanks do not matter; anything else is no number.
function numberOf(value: string): number | null {
  const trimmed = value.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  return Number(trimmed);
}

const noBlanks = (value: string) => value.replace(/\s+/gu, '');
const nameKey = (name: string) => noBlanks(name.normalize('NFC'));
const koreanOrder = new Intl.Collator('ko');

/** A subject's name as workbooks and classes are compared: NFKC, no white space, upper case, and
 *  a trailing Roman numeral III, II or I as the digit, so that 미적분Ⅰ and 미적분1 agree. */
export function normalizeSubject(name: string): string {
  const folded = noBlanks(name.normalize('NFKC')).toUpperCase();
  return folded.replace(/(III|II|I)$/u, (numeral) => String(numeral.length));
}

/** The live classes of the area's class kind, by name in Korean order. */
export function classCandidates(classes: readonly ClassRecord[], kind: NeisKind): ClassRecord[] {
  const classKind = NEIS_AREAS[kind].classKind;
  return classes
    .filter((c) => c.kind === classKind && !c.deletedAt)
    .sort((a, b) => koreanOrder.compare(a.name, b.name));
}

// The candidates the workbook's first row points at.
function fittingClasses(
  candidates: readonly ClassRecord[],
  tpl: NeisTemplate,
  currentId: string | null,
): ClassRecord[] {
  const first = tpl.rows[0];
  if (tpl.kind === 'subject') {
    if (!first) return [];
    const wanted = normalizeSubject(first.subject);
    return candidates.filter((c) => normalizeSubject(c.subject || c.name) === wanted);
  }
  if (tpl.kind === 'club') {
    if (!first) return [];
    const wanted = nameKey(first.club);
    return candidates.filter((c) => nameKey(c.name) === wanted);
  }
  const grade = first ? numberOf(first.grade) : null;
  const ban = first ? numberOf(first.ban) : null;
  const same = candidates.filter((c) => grade !== null && c.grade === grade && c.ban === ban);
  const year = first ? numberOf(first.year) : null;
  const ofYear = same.filter((c) => c.schoolYear === year);
  if (ofYear.length > 0) return ofYear;
  if (same.length > 0) return same;
  const current = candidates.find((c) => c.id === currentId);
  return current ? [current] : [];
}

/** The class the workbook is for, or null when none fits or several fit equally well: several
 *  fitting classes are scored by the workbook rows that carry a name of one of their members. */
export function chooseNeisClass(
  candidates: readonly ClassRecord[],
  tpl: NeisTemplate,
  students: ReadonlyMap<string, StudentRecord>,
  currentId: string | null,
): string | null {
  const fitting = fittingClasses(candidates, tpl, currentId);
  if (fitting.length <= 1) return fitting[0]?.id ?? null;
  const rowNames = tpl.rows.map((r) => nameKey(r.name)).filter((n) => n !== '');
  const scored = fitting
    .map((c) => {
      const names = new Set(c.memberIds.map((id) => students.get(id)).flatMap((s) => (s ? [nameKey(s.name)] : [])));
      return { id: c.id, score: rowNames.filter((n) => names.has(n)).length };
    })
    .sort((a, b) => b.score - a.score);
  return scored[0]!.score > scored[1]!.score ? scored[0]!.id : null;
}

export type RowMatch = 'ok' | 'check' | 'none';
export type RowState = 'fill' | 'noText' | 'over' | 'skip' | 'out';

export interface RowResult {
  row: number;
  label: string;
  name: string;
  match: RowMatch;
  studentId: string | null;
  state: RowState;
  bytes: number;
  /** The text is over the limit (filled anyway when the tick allows it). */
  overLimit: boolean;
  text: string;
}

export interface NeisCounts {
  fill: number;
  noText: number;
  over: number;
  check: number;
  out: number;
}

export interface MatchInput {
  tpl: NeisTemplate;
  cls: ClassRecord | null;
  students: ReadonlyMap<string, StudentRecord>;
  drafts: readonly DraftRecord[];
  picks: Readonly<Record<number, string>>;
  force: boolean;
  limit: number;
}

/** The label a row is shown with. */
export function rowLabel(kind: NeisKind, row: NeisRow): string {
  if (kind === 'subject') return row.splitNo.trim() || `${row.row}행`;
  if (kind === 'club') return `${row.grade.trim()}-${row.ban.trim()} ${row.no.trim()}번`;
  return row.no.trim() ? `${row.no.trim()}번` : `${row.row}행`;
}

/** The name a row is shown with: its student's, else the workbook's, else its label. */
export function rowName(row: NeisRow, student: StudentRecord | null | undefined, label: string): string {
  return student?.name || row.name.trim() || label;
}

// The student a row names before the teacher's picks, and how sure that is.
function rowStudent(kind: NeisKind, row: NeisRow, members: readonly StudentRecord[]) {
  const named = nameKey(row.name);
  const sameName = (list: readonly StudentRecord[]) => list.filter((s) => nameKey(s.name) === named);
  if (kind === 'subject') {
    const split = row.splitNo.split('/');
    const position = numberOf(split[split.length - 1] ?? '');
    const positional = position !== null && position >= 1 ? members[position - 1] : undefined;
    if (named === '') return positional ? { student: positional, match: 'check' as const } : null;
    const byName = sameName(members);
    if (byName.length > 1 && positional && byName.includes(positional))
      return { student: positional, match: 'ok' as const };
    return byName.length === 1 ? { student: byName[0]!, match: 'ok' as const } : null;
  }
  const no = numberOf(row.no);
  const grade = numberOf(row.grade);
  const ban = numberOf(row.ban);
  const byNo = members.filter(
    (s) => no !== null && s.no === no && (kind !== 'club' || (s.grade === grade && s.ban === ban)),
  );
  if (named !== '') {
    const both = sameName(byNo);
    return both.length === 1 ? { student: both[0]!, match: 'ok' as const } : null;
  }
  return byNo.length === 1 ? { student: byNo[0]!, match: 'check' as const } : null;
}

/** The text a student's row gets: the current text of the area's draft (of the class for subject
 *  and club workbooks, without a class for the others), in the form it takes in NEIS. */
export function studentText(
  drafts: readonly DraftRecord[],
  kind: NeisKind,
  classId: string | null,
  studentId: string,
): string {
  const section = NEIS_AREAS[kind].section;
  const ofClass = kind === 'subject' || kind === 'club';
  const draft = drafts.find(
    (d) =>
      d.studentId === studentId &&
      d.sectionKey === section &&
      !d.deletedAt &&
      (ofClass ? d.classId === classId : !d.classId),
  );
  return neisTidy(draft?.current ?? '');
}

/** Every row of the workbook against the chosen class, in workbook order. */
export function matchRows(input: MatchInput): RowResult[] {
  const { tpl, cls, students, drafts, picks, force, limit } = input;
  const members = (cls?.memberIds ?? []).flatMap((id) => {
    const student = students.get(id);
    return student ? [student] : [];
  });
  const given = new Set<string>();
  return tpl.rows.map((row) => {
    const label = rowLabel(tpl.kind, row);
    const base = { row: row.row, label, bytes: 0, overLimit: false, text: '' };
    const status = noBlanks(row.status);
    if (status !== '' && status !== '재학')
      return { ...base, name: rowName(row, null, label), match: 'none', studentId: null, state: 'out' };
    const found = cls ? rowStudent(tpl.kind, row, members) : null;
    let match: RowMatch = found ? found.match : 'none';
    let student: StudentRecord | null = found?.student ?? null;
    if (student && given.has(student.id)) {
      student = null;
      match = 'none';
    }
    if (student) given.add(student.id);
    const pick = picks[row.row];
    if (pick !== undefined) student = pick === '' ? null : (students.get(pick) ?? null);
    const name = rowName(row, student, label);
    if (!student) return { ...base, name, match, studentId: null, state: 'skip' };
    const textOf = studentText(drafts, tpl.kind, cls?.id ?? null, student.id);
    const bytes = neisMeasure(textOf).bytes;
    const blank = textOf.trim() === '';
    const overLimit = !blank && bytes > limit;
    const state: RowState = blank ? 'noText' : overLimit && !force ? 'over' : 'fill';
    return { ...base, name, match, studentId: student.id, state, bytes, overLimit, text: textOf };
  });
}

/** Rows the teacher should settle: every row not out whose student is not sure. */
export const rowsToConfirm = (rows: readonly RowResult[]) => rows.filter((r) => r.state !== 'out' && r.match !== 'ok');

export function neisCounts(rows: readonly RowResult[]): NeisCounts {
  return {
    fill: rows.filter((r) => r.state === 'fill').length,
    noText: rows.filter((r) => r.state === 'noText').length,
    over: rows.filter((r) => r.overLimit).length,
    check: rowsToConfirm(rows).length,
    out: rows.filter((r) => r.state === 'out').length,
  };
}

/** The name proposed for the filled copy: "_채움" before the extension, ".xlsx" when there is none. */
export function filledFileName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}_채움${name.slice(dot)}` : `${name}_채움.xlsx`;
}

/** The last component of a path (either separator). */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The folder of a path with its trailing separator, or "" for a bare name. */
export function folderOf(path: string): string {
  return path.slice(0, Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}
