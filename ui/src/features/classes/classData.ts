// The pure rules behind opening a class: the roster order, which notes belong to the open class,
// the student and the class opened first, the member summary of subject classes, and a class
// record as class_save takes it back.
import type { ClassInput, ClassRecord, NoteRecord, StudentRecord } from '../../bridge/records';
import { noteSectionKeys } from '../../lib/noteSections';

/** A class record as class_save takes it back: without its record metadata. */
export function classInput(record: ClassRecord): ClassInput {
  const { id: _id, createdAt: _c, updatedAt: _u, rev: _r, updatedBy: _b, deletedAt: _d, ...fields } = record;
  return fields;
}

export function byNumbers(a: StudentRecord, b: StudentRecord): number {
  return a.grade - b.grade || a.ban - b.ban || a.no - b.no;
}

export function sortStudents(students: readonly StudentRecord[]): StudentRecord[] {
  return [...students].sort(byNumbers);
}

const koreanCollator = new Intl.Collator('ko');

// The roster as the side panel shows it: the store's order, or by name in Korean collation
// (numbers only break ties).
export function rosterInOrder(students: readonly StudentRecord[], order: 'no' | 'name'): StudentRecord[] {
  if (order === 'no') return [...students];
  return [...students].sort((a, b) => koreanCollator.compare(a.name, b.name) || byNumbers(a, b));
}

function noteBelongs(note: NoteRecord, cls: ClassRecord): boolean {
  const keys = noteSectionKeys({
    sectionKeys: note.sectionKeys ?? null,
    domain: note.domain ?? null,
    classId: note.classId ?? null,
  });
  if (cls.kind === 'subject') {
    return note.classId === cls.id || keys.includes(`subject:${cls.id}`);
  }
  return keys.length === 0 || !keys.every((key) => key.startsWith('subject:'));
}

export function notesOfClass(notes: readonly NoteRecord[], cls: ClassRecord): NoteRecord[] {
  return notes.filter((note) => noteBelongs(note, cls));
}

// The student opened with a class: the one asked for when in the class, else the first with at
// least three memos, else the first.
export function firstStudent(
  students: readonly StudentRecord[],
  notes: readonly NoteRecord[],
  wanted: string | null | undefined,
): string | null {
  if (wanted && students.some((student) => student.id === wanted)) return wanted;
  const memoCount = (id: string) => notes.filter((note) => note.studentId === id).length;
  return (students.find((student) => memoCount(student.id) >= 3) ?? students[0])?.id ?? null;
}

// The class opened at start: the remembered one while it exists, else the first homeroom
// class, else the first class.
export function startClass(classes: readonly ClassRecord[], remembered: string | null): ClassRecord | null {
  return (
    classes.find((cls) => cls.id === remembered) ?? classes.find((cls) => cls.kind === 'homeroom') ?? classes[0] ?? null
  );
}

// Per subject class, its members' classes as sorted "g-b" pairs, the first three and " 외 {n}".
export function memberClassSummary(
  classes: readonly ClassRecord[],
  students: readonly StudentRecord[],
): Record<string, string> {
  const byId = new Map(students.map((student) => [student.id, student]));
  const out: Record<string, string> = {};
  for (const cls of classes) {
    if (cls.kind !== 'subject') continue;
    const pairs = new Map<string, [number, number]>();
    for (const id of cls.memberIds) {
      const student = byId.get(id);
      if (student && student.ban > 0) pairs.set(`${student.grade}-${student.ban}`, [student.grade, student.ban]);
    }
    const sorted = [...pairs.entries()].sort((a, b) => a[1][0] - b[1][0] || a[1][1] - b[1][1]).map(([text]) => text);
    if (sorted.length === 0) continue;
    out[cls.id] = sorted.length > 3 ? `${sorted.slice(0, 3).join(', ')} 외 ${sorted.length - 3}` : sorted.join(', ');
  }
  return out;
}
