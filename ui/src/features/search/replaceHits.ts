// What the replace sheet finds: the entries in scope (a student's non-empty record text of one
// section) and, in each, every place of the find text exactly as typed, without overlap.
import { snippet } from './searchHits';

export const REPLACE_SNIPPET_SIDE = 16;

export interface ReplaceEntry {
  studentId: string;
  name: string;
  sec: string;
  secLabel: string;
  text: string;
}

export interface ReplaceHit {
  /** "{studentId}:{sec}:{start}" */
  id: string;
  studentId: string;
  name: string;
  sec: string;
  secLabel: string;
  start: number;
  before: string;
  match: string;
  after: string;
}

/** The starts of `find` in `text`, each search going on after the previous place. */
export function exactStarts(text: string, find: string): number[] {
  const starts: number[] = [];
  if (find === '') return starts;
  for (let at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + find.length)) starts.push(at);
  return starts;
}

export function replaceEntries(
  students: readonly { id: string; name: string }[],
  sections: readonly { key: string; label: string }[],
  textOf: (studentId: string, sec: string) => string,
): ReplaceEntry[] {
  const entries: ReplaceEntry[] = [];
  for (const student of students) {
    for (const section of sections) {
      const text = textOf(student.id, section.key);
      if (text === '') continue;
      entries.push({ studentId: student.id, name: student.name, sec: section.key, secLabel: section.label, text });
    }
  }
  return entries;
}

export const replaceHitId = (studentId: string, sec: string, start: number) => `${studentId}:${sec}:${start}`;

export function replaceHits(entries: readonly ReplaceEntry[], find: string): ReplaceHit[] {
  return entries.flatMap((entry) =>
    exactStarts(entry.text, find).map((start) => ({
      id: replaceHitId(entry.studentId, entry.sec, start),
      studentId: entry.studentId,
      name: entry.name,
      sec: entry.sec,
      secLabel: entry.secLabel,
      start,
      ...snippet(entry.text, { start, end: start + find.length }, REPLACE_SNIPPET_SIDE),
    })),
  );
}
