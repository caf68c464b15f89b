// The spellings of the school's name and the teacher's extra masking terms that the page's two
// added lint rules look for. Pure functions.

import type { LintContext } from './types';

const kBlanks = '\t\n\r \u00A0\u3000\uFEFF';

/** The text without tabs, line breaks, spaces, no-break spaces, ideographic spaces and
 *  byte-order marks at either end. */
export function trimBlanks(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && kBlanks.includes(text[start]!)) start += 1;
  while (end > start && kBlanks.includes(text[end - 1]!)) end -= 1;
  return text.slice(start, end);
}

function cleanTerm(text: string): string {
  return trimBlanks(text).normalize('NFC');
}

function hangulSyllables(text: string): number {
  let count = 0;
  for (const c of text) {
    const code = c.codePointAt(0)!;
    if (code >= 0xac00 && code <= 0xd7a3) count += 1;
  }
  return count;
}

function charCount(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

function compareCodePoints(a: string, b: string): number {
  const left = [...a];
  const right = [...b];
  for (let i = 0; i < Math.min(left.length, right.length); i += 1) {
    const diff = left[i]!.codePointAt(0)! - right[i]!.codePointAt(0)!;
    if (diff !== 0) return diff;
  }
  return left.length - right.length;
}

/** Without repeats; more characters first, equal lengths in code point order. */
function orderTerms(terms: string[]): string[] {
  return [...new Set(terms)].sort((a, b) => charCount(b) - charCount(a) || compareCodePoints(a, b));
}

const kSchoolSuffixes = ['고등학교', '고교', '고'];

/** The spellings by which a text may name the school: 가상고등학교 gives 가상고등학교, 가상고교
 *  and 가상고; a girls' school also its 여고 / 여자고등학교 forms. */
export function schoolSpellings(schoolName: string): string[] {
  const name = cleanTerm(schoolName);
  if (name === '') return [];
  const suffix = kSchoolSuffixes.find((s) => name.endsWith(s) && name.length > s.length);
  if (suffix === undefined) return hangulSyllables(name) >= 2 ? [name] : [];
  const stem = name.slice(0, -suffix.length);
  const longStem = hangulSyllables(stem) >= 2;
  const spellings: string[] = [];
  if (suffix !== '고' || longStem) spellings.push(name);
  spellings.push(`${stem}고등학교`, `${stem}고교`);
  if (longStem) spellings.push(`${stem}고`);
  if (stem.endsWith('여자') && charCount(stem) > 2) {
    spellings.push(`${stem.slice(0, -2)}여고`);
  } else if (stem.endsWith('여') && charCount(stem) > 1) {
    const base = stem.slice(0, -1);
    spellings.push(`${base}여자고등학교`, `${base}여자고`);
  }
  return orderTerms(spellings);
}

/** The teacher's extra terms cleaned: at least two characters, none that is already a school
 *  spelling, without repeats, longest first. */
export function extraTermList(terms: readonly string[], schoolTerms: readonly string[]): string[] {
  const kept = terms.map(cleanTerm).filter((term) => charCount(term) >= 2 && !schoolTerms.includes(term));
  return orderTerms(kept);
}

/** The lint context of one check. `subject` is given only for a subject class. */
export function lintContext(
  schoolName: string | null | undefined,
  extraTerms: readonly string[] | null | undefined,
  subject?: string | null,
): LintContext {
  const schoolTerms = schoolSpellings(schoolName ?? '');
  const context: LintContext = {
    schoolTerms,
    extraTerms: extraTermList(extraTerms ?? [], schoolTerms),
  };
  if (typeof subject === 'string') context.subject = subject;
  return context;
}

/** The subject a class lends the lint: its subject, or its name when it has none; nothing for a
 *  class that is not a subject class. */
export function lintSubjectOf(
  openClass: { kind: string; subject?: string | null; name: string } | null | undefined,
): string | undefined {
  if (!openClass || openClass.kind !== 'subject') return undefined;
  return openClass.subject ? openClass.subject : openClass.name;
}
