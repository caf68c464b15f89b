// Names in a file's text: whether a text names a student (the full name, its syllables possibly
// spaced apart, or a given name that only this student of the class has, followed by a particle or
// a boundary), how often, how many of the class's students a text names, the lines of a text
// marked by whether they are about a student, and the names a text holds that are not on the
// class's roster. Pure functions.

import { escapeRegex } from './lint/compile';

export interface NamedStudent {
  id: string;
  name: string;
}

const kGaps = '[\\s\\u00A0\\u200B\\u200C\\u200D\\u2060\\uFEFF]*';
const kParticlesAfter = '(?:이|가|은|는|을|를|의|에게|한테|랑|와|과|도|만|,|\\.|\\s|\\)|$)';
const kPageHeader = /^\[(\d+)쪽(?: · (.*))?\]$/u;

const isHangulSyllable = (c: string | undefined) => c !== undefined && c >= '\uAC00' && c <= '\uD7A3';

/** The given name of a student when it tells the student apart in the class: the name without its
 *  first character, for names of three or more characters, not shared with another classmate. */
function uniqueGivenName(student: NamedStudent, classmates: readonly NamedStudent[]): string | null {
  const chars = [...student.name.normalize('NFC')];
  if (chars.length < 3) return null;
  const given = chars.slice(1).join('');
  const shared = classmates.some((other) => {
    if (other.id === student.id) return false;
    const theirs = [...other.name.normalize('NFC')];
    return theirs.length >= 3 && theirs.slice(1).join('') === given;
  });
  return shared ? null : given;
}

export interface Mentioner {
  (text: string): boolean;
}

/** A test of whether a text names the student. */
export function mentionTest(student: NamedStudent, classmates: readonly NamedStudent[]): Mentioner {
  const full = [...student.name.normalize('NFC')].map(escapeRegex).join(kGaps);
  const fullName = full === '' ? null : new RegExp(full, 'u');
  const given = uniqueGivenName(student, classmates);
  const givenName = given ? new RegExp(`${escapeRegex(given)}(?=${kParticlesAfter})`, 'gu') : null;
  return (raw: string) => {
    const text = raw.normalize('NFC');
    if (fullName?.test(text)) return true;
    if (!givenName) return false;
    givenName.lastIndex = 0;
    for (let match = givenName.exec(text); match; match = givenName.exec(text)) {
      if (!isHangulSyllable(text[match.index - 1])) return true;
      givenName.lastIndex = match.index + 1;
    }
    return false;
  };
}

/** The trimmed lines of a file's text that are about the student. */
export interface MarkedLine {
  text: string;
  /** The line is about the student (it names the student, or its page does). */
  about: boolean;
}

/** Every line of a file's text, trimmed and marked whether it is about the student; empty lines
 *  and page headers left out. */
export function markedLines(text: string, mentions: Mentioner): MarkedLine[] {
  const out: MarkedLine[] = [];
  let pageAbout = false;
  for (const raw of text.split(/\r\n?|\n/)) {
    const line = raw.trim();
    if (line === '') continue;
    const header = kPageHeader.exec(line);
    if (header) {
      pageAbout = header[2] !== undefined && mentions(header[2]);
      continue;
    }
    out.push({ text: line, about: pageAbout || mentions(line) });
  }
  return out;
}

/** How often a text names the student: full-name matches, plus given-name matches once the full
 *  names are blanked out. */
export function countMentions(raw: string, student: NamedStudent, classmates: readonly NamedStudent[]): number {
  const text = raw.normalize('NFC');
  const full = [...student.name.normalize('NFC')].map(escapeRegex).join(kGaps);
  if (full === '') return 0;
  const fullName = new RegExp(full, 'gu');
  const fullCount = [...text.matchAll(fullName)].length;
  const given = uniqueGivenName(student, classmates);
  if (!given) return fullCount;
  const blanked = text.replace(fullName, ' ');
  const givenName = new RegExp(`${escapeRegex(given)}(?=${kParticlesAfter})`, 'gu');
  let givenCount = 0;
  for (const match of blanked.matchAll(givenName)) {
    if (!isHangulSyllable(blanked[match.index - 1])) givenCount += 1;
  }
  return fullCount + givenCount;
}

/** The number of the class's students the text names. */
export function whoCount(text: string, students: readonly NamedStudent[]): number {
  return students.filter((student) => mentionTest(student, students)(text)).length;
}

const kFamilyNames = new Set(
  '김이박최정강조윤장임한오서신권황안송류전홍고문양손배백허유남심노하곽성차주우구민진나지엄채원천방공현함변염여추도소석선설마길연위표명기반라왕금옥육인맹제모탁국어은편용예경봉사부가',
);
const kNotNames = new Set([
  '진행자',
  '발표자',
  '작성자',
  '담당자',
  '참가자',
  '선택부',
  '활동지',
  '보고서',
  '안내문',
  '정리함',
  '조사함',
  '기록함',
  '이번주',
  '가능성',
  '한마디',
  '주제별',
  '진로별',
  '부스명',
]);
const kLabelledName = /(?:이름|성명)\s*[:：]\s*([가-힣]\s*[가-힣]\s*[가-힣])(?![가-힣])/gu;
const kShortPart = /^[가-힣]{1,2}$/u;

/** Three-syllable names in the text that are not students of the class, each once, in the order
 *  found: after "이름:" or "성명:", and in table cells when the text speaks of 이름 or 성명. */
export function unknownNames(raw: string, students: readonly NamedStudent[]): string[] {
  const text = raw.normalize('NFC');
  const known = new Set(students.map((s) => s.name.normalize('NFC').replace(/\s/gu, '')));
  const found = new Set<string>();
  const consider = (candidate: string) => {
    const name = candidate.replace(/\s/gu, '');
    if (!/^[가-힣]{3}$/u.test(name) || !kFamilyNames.has(name[0]!) || kNotNames.has(name) || known.has(name)) return;
    found.add(name);
  };
  for (const match of text.matchAll(kLabelledName)) consider(match[1]!);
  if (/이름|성명/u.test(text)) {
    const cells = text.split(/[\n\t|]/u).map((cell) => cell.trim());
    cells.forEach((cell, i) => {
      if (/^[가-힣]{3}$/u.test(cell)) consider(cell);
      else if (/^[가-힣]{1,2} [가-힣]{1,2}$/u.test(cell) && cell.length === 4) consider(cell);
      const next = cells[i + 1];
      if (next !== undefined && kShortPart.test(cell) && kShortPart.test(next) && cell.length + next.length === 3) {
        consider(cell + next);
      }
    });
  }
  return [...found];
}
