// Reading a pasted class roster. Teachers copy rosters out of NEIS downloads, spreadsheets and
// word-processor tables: tab-, comma- or space-separated, with or without a header line, with
// five-digit student numbers (20315 = grade 2, class 3, number 15) or separate grade, class and
// number columns, and with merged cells left blank. The parser turns such text into roster rows
// and a list of the lines it could not read. Pure; never throws.

import type { RosterRow } from '../bridge/records';

export type { RosterRow };

export interface RosterProblem {
  /** Line number in the pasted text, from 1, counting every line. */
  line: number;
  raw: string;
  message: string;
}

export interface RosterDefaults {
  grade?: number;
  ban?: number;
}

export interface RosterParse {
  rows: RosterRow[];
  problems: RosterProblem[];
  headerDetected: boolean;
  /** Rows whose grade came from neither the text nor a blank cell to carry. */
  gradeMissing: number;
}

// Characters that copy-paste leaves behind and that never belong to a name or a number.
const INVISIBLE = /[\uFEFF\u200B-\u200D\u2060\uFFFD]/g;
const WIDE_SPACE = /[\u00A0\u3000]/g;
const FULL_WIDTH_ASCII = /[\uFF01-\uFF5E]/g;

/** One cell as the teacher meant it: invisible characters gone, full-width forms narrowed,
 * one pair of surrounding double quotes removed. */
export function cleanCell(text: string): string {
  let cell = text
    .replace(INVISIBLE, '')
    .replace(WIDE_SPACE, ' ')
    .replace(FULL_WIDTH_ASCII, (ch) => String.fromCharCode(ch.charCodeAt(0) - 0xfee0))
    .trim();
  if (cell.length >= 2 && cell.startsWith('"') && cell.endsWith('"')) {
    cell = cell.slice(1, -1).replace(/""/g, '"');
  }
  return cell.trim();
}

// A number as teachers write it: digits (a word processor's table may leave a space inside, "1 3"),
// then 학년, 반 or 번, or the dot or bracket of a numbered list ("7.", "7)").
const NUMBER_CELL = /^([0-9](?: ?[0-9])*)(?:\s*(?:학년|반|번))?\s*[.)]?$/;
const STUDENT_NUMBER = /^([1-6])([0-9]{2})([0-9]{2})$/;

/** "3", "03번", "2학년", "7.", "1 3" → the number; anything else → null. */
export function numberCell(cell: string): number | null {
  const m = NUMBER_CELL.exec(cell);
  if (!m) return null;
  const digits = (m[1] ?? '').replace(/ /g, '').replace(/^0+(?=[0-9])/, '');
  return digits.length <= 3 ? Number(digits) : null;
}

/** A five-digit school student number split into grade, class and number; else null. */
export function studentNumberCell(cell: string): { grade: number; ban: number; no: number } | null {
  const m = STUDENT_NUMBER.exec(cell);
  if (!m) return null;
  return { grade: Number(m[1]), ban: Number(m[2]), no: Number(m[3]) };
}

type Field = 'grade' | 'ban' | 'no' | 'name' | 'studentNo';

const HEADER_WORDS: Record<Field, readonly string[]> = {
  grade: ['학년'],
  ban: ['반', '학급'],
  no: ['번호', '번', 'no', 'no.', '출석번호', '출번'],
  name: ['이름', '성명', '학생명', '학생이름', 'name'],
  studentNo: ['학번'],
};

const FIELDS: readonly Field[] = ['grade', 'ban', 'no', 'name', 'studentNo'];

type Separator = 'tab' | 'comma' | 'space';

function splitCommaLine(line: string): string[] {
  const cells: string[] = [];
  let cell = '';
  let quoted = false;
  for (const ch of line) {
    if (ch === '"') quoted = !quoted;
    if (ch === ',' && !quoted) {
      cells.push(cell);
      cell = '';
    } else {
      cell += ch;
    }
  }
  cells.push(cell);
  return cells;
}

function splitLine(line: string, separator: Separator): string[] {
  if (separator === 'tab') return line.split('\t').map(cleanCell);
  if (separator === 'comma') return splitCommaLine(line).map(cleanCell);
  const trimmed = line.trim();
  return trimmed === '' ? [] : trimmed.split(/\s+/).map(cleanCell);
}

// The number at the start of a cell that also holds the name, with what separates them: a list's
// dot, comma or bracket, or white space ("7. 강지우", "11,윤지아", "3번 이서준", "20315 김하늘").
const LEADING_NUMBER = /^([0-9]{1,5}(?:\s*(?:학년|반|번))?)(?:\s*[.,)]\s*|\s+)(\S.*)$/;

/** The cells of a line with no header: a cell that begins with numbers and goes on with the name
 * (a line pasted without the separator the other lines use) is cut into its numbers and the rest,
 * and the rest into cells at white space, as a space-separated line is. */
function peelNumbers(cells: string[]): string[] {
  const out: string[] = [];
  for (const cell of cells) {
    let rest = cell;
    let peeled = false;
    for (;;) {
      if (numberCell(rest) !== null || studentNumberCell(rest) !== null) break;
      const m = LEADING_NUMBER.exec(rest);
      if (!m) break;
      out.push(m[1] ?? '');
      rest = cleanCell(m[2] ?? '');
      peeled = true;
    }
    if (peeled) out.push(...rest.split(/\s+/));
    else out.push(rest);
  }
  return out;
}

const HANGUL_OR_SPACE = /^[\uAC00-\uD7A3 ]+$/;
const TWO_SYLLABLE_SURNAMES = ['남궁', '선우', '독고', '황보', '제갈', '사공', '서문', '어금', '동방', '소봉'];

/** How long a name that begins with this written-apart part may grow: a surname and at most two
 * syllables of the given name; 0 when the part is no surname. */
function spacedNameLimit(first: string): number {
  if (!HANGUL_OR_SPACE.test(first) || first.includes(' ')) return 0;
  if (first.length === 1) return 3;
  return TWO_SYLLABLE_SURNAMES.includes(first) ? 4 : 0;
}

/** A Korean name written with spaces between its syllables ("정 예 린", "김 철수", "남궁 민수")
 * is the same name without them; any other cell with spaces stays as it is. */
function joinedName(name: string): string {
  const parts = name.split(/ +/);
  if (parts.length < 2 || !HANGUL_OR_SPACE.test(name)) return name;
  const joined = parts.join('');
  return joined.length <= spacedNameLimit(parts[0] ?? '') ? joined : name;
}

/** Space-separated lines cut a spaced Korean name into cells: a surname cell takes the syllable
 * cells after it while the name stays a surname and a given name of at most two syllables. */
function nameFromCells(cells: string[], nameAt: number): string {
  let name = cells[nameAt] ?? '';
  const limit = spacedNameLimit(name);
  if (limit === 0) return joinedName(name);
  for (let i = nameAt + 1; i < cells.length; i += 1) {
    const next = cells[i] ?? '';
    if (next === '' || !HANGUL_OR_SPACE.test(next) || name.length + next.length > limit) break;
    name += next;
  }
  return name;
}

type HeaderColumns = Partial<Record<Field, number>>;

function readHeader(cells: string[]): HeaderColumns | null {
  const columns: HeaderColumns = {};
  cells.forEach((cell, index) => {
    const word = cell.toLowerCase().replace(/\s+/g, '');
    for (const field of FIELDS) {
      if (columns[field] === undefined && HEADER_WORDS[field].includes(word)) {
        columns[field] = index;
      }
    }
  });
  const hasNumber = columns.no !== undefined || columns.studentNo !== undefined;
  return columns.name !== undefined && hasNumber ? columns : null;
}

// What one line says before carrying and defaults: a value, or none; `blank` marks a grade or
// class cell that is there but empty (a merged cell), which may take the previous row's value.
interface LineReading {
  name: string;
  grade: number | null;
  ban: number | null;
  no: number | null;
  gradeBlank: boolean;
  banBlank: boolean;
}

function readWithHeader(cells: string[], columns: HeaderColumns): LineReading {
  const cellAt = (field: Field): string | undefined => {
    const index = columns[field];
    return index === undefined ? undefined : cells[index];
  };
  const studentNo = studentNumberCell(cellAt('studentNo') ?? '');
  const pick = (field: 'grade' | 'ban' | 'no'): number | null => {
    const cell = cellAt(field);
    const fromColumn = cell === undefined ? null : numberCell(cell);
    return fromColumn ?? studentNo?.[field] ?? null;
  };
  return {
    name: joinedName(cellAt('name') ?? ''),
    grade: pick('grade'),
    ban: pick('ban'),
    no: pick('no'),
    gradeBlank: cellAt('grade') === '',
    banBlank: cellAt('ban') === '',
  };
}

function readWithoutHeader(lineCells: string[]): LineReading {
  const cells = peelNumbers(lineCells);
  const nameAt = cells.findIndex(
    (cell) => cell !== '' && numberCell(cell) === null && studentNumberCell(cell) === null,
  );
  const reading: LineReading = {
    name: nameAt < 0 ? '' : nameFromCells(cells, nameAt),
    grade: null,
    ban: null,
    no: null,
    gradeBlank: false,
    banBlank: false,
  };
  const before = nameAt < 0 ? cells : cells.slice(0, nameAt);
  const single = before.length === 1 ? studentNumberCell(before[0] ?? '') : null;
  if (single) return { ...reading, ...single };
  const fromRight = (offset: number): string | undefined => before[before.length - 1 - offset];
  const noCell = fromRight(0);
  const banCell = fromRight(1);
  const gradeCell = fromRight(2);
  reading.no = noCell === undefined ? null : numberCell(noCell);
  reading.ban = banCell === undefined ? null : numberCell(banCell);
  reading.grade = gradeCell === undefined ? null : numberCell(gradeCell);
  reading.banBlank = banCell === '';
  reading.gradeBlank = gradeCell === '';
  return reading;
}

function isBlankLine(line: string): boolean {
  return cleanCell(line.replace(/[\t,]/g, '')) === '';
}

function chooseSeparator(lines: string[]): Separator {
  if (lines.some((line) => line.includes('\t'))) return 'tab';
  if (lines.some((line) => line.includes(','))) return 'comma';
  return 'space';
}

/** Reads a pasted roster. `defaults` fill the grade and class that a line leaves open. */
export function parseRosterText(text: string, defaults: RosterDefaults = {}): RosterParse {
  const lines = text
    .split(/\r\n|\r|\n/)
    .map((raw, index) => ({ raw, line: index + 1 }))
    .filter((entry) => !isBlankLine(entry.raw));
  const out: RosterParse = { rows: [], problems: [], headerDetected: false, gradeMissing: 0 };
  if (lines.length === 0) return out;

  const separator = chooseSeparator(lines.map((entry) => entry.raw));
  const cellsOf = lines.map((entry) => splitLine(entry.raw, separator));
  const header = readHeader(cellsOf[0] ?? []);
  out.headerDetected = header !== null;

  const seen = new Set<string>();
  let previous: RosterRow | null = null;
  lines.forEach((entry, index) => {
    if (header && index === 0) return;
    const cells = cellsOf[index] ?? [];
    const reading = header ? readWithHeader(cells, header) : readWithoutHeader(cells);
    let grade = reading.grade;
    let ban = reading.ban;
    if (grade === null && reading.gradeBlank && previous) grade = previous.grade;
    if (ban === null && reading.banBlank && previous) ban = previous.ban;
    if (grade === null) {
      out.gradeMissing += 1;
      grade = defaults.grade ?? null;
    }
    if (ban === null) ban = defaults.ban ?? null;

    const problem = (message: string) => out.problems.push({ line: entry.line, raw: entry.raw, message });
    const name = reading.name;
    if (name === '') return problem('이름을 찾지 못했습니다.');
    if (reading.no === null || reading.no < 1) return problem(`번호가 없습니다: ${name}`);
    if (grade === null || ban === null || grade < 1 || ban < 1) {
      return problem(`학년·반을 알 수 없습니다: ${name}`);
    }
    const key = `${grade}-${ban}-${reading.no}`;
    if (seen.has(key)) {
      return problem(`같은 번호가 두 번 있습니다: ${grade}학년 ${ban}반 ${reading.no}번`);
    }
    seen.add(key);
    previous = { grade, ban, no: reading.no, name };
    out.rows.push(previous);
  });
  return out;
}

/** The first three problems for a message line, and how many more there are. */
export function rosterProblemsLine(problems: readonly RosterProblem[]): string {
  const shown = problems
    .slice(0, 3)
    .map((p) => `${p.line}번째 줄: ${p.message}`)
    .join(' / ');
  return problems.length > 3 ? `${shown} 외 ${problems.length - 3}줄` : shown;
}
