// Which lines of a class file are about a student: a line that names the student (the full name,
// its syllables possibly spaced apart, or a given name that only this student of the class has,
// followed by a particle or a boundary), and every line of a page whose header names the student.
// Pure functions.

import { escapeRegex } from '../../lib/lint/compile';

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

export function linesAbout(text: string, mentions: Mentioner): string[] {
  return markedLines(text, mentions)
    .filter((line) => line.about)
    .map((line) => line.text);
}

export interface ClassFile {
  id: string;
  name: string;
}

/** Per class file with text, the lines about the student; files without such lines left out. */
export function studentFileLines(
  files: readonly ClassFile[],
  texts: Readonly<Record<string, string>>,
  student: NamedStudent,
  classmates: readonly NamedStudent[],
): Array<{ fileId: string; name: string; lines: string[] }> {
  const mentions = mentionTest(student, classmates);
  const out: Array<{ fileId: string; name: string; lines: string[] }> = [];
  for (const file of files) {
    const text = texts[file.id];
    if (!text) continue;
    const lines = linesAbout(text, mentions);
    if (lines.length > 0) out.push({ fileId: file.id, name: file.name, lines });
  }
  return out;
}
