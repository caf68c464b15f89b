// The open class's drafts by key: which drafts of a class read belong in the map, and whether a
// draft handed back by a command does. Pure.
import type { ClassRecord, DraftRecord, SectionKey, StudentRecord } from '../../bridge/records';
import { classSections } from '../../lib/sections';

export const draftKey = (studentId: string, sectionKey: string) => `${studentId}:${sectionKey}`;

// Drafts by key for the open class: a subject draft of another class is skipped; a draft of no
// class or of this class replaces one that names another class; otherwise the first stays.
export function mergeDrafts(
  into: Readonly<Record<string, DraftRecord>>,
  drafts: readonly DraftRecord[],
  classId: string,
): Record<string, DraftRecord> {
  const out = { ...into };
  for (const draft of drafts) {
    const own = !draft.classId || draft.classId === classId;
    if (draft.sectionKey === 'subject_detail' && !own) continue;
    const key = draftKey(draft.studentId, draft.sectionKey);
    const kept = out[key];
    if (!kept || (own && kept.classId && kept.classId !== classId)) out[key] = draft;
  }
  return out;
}

// The other classes whose drafts a class's map may hold: a homeroom or club shows a section its
// students have written in another class (a club's 동아리활동 in the homeroom), as a student's own
// reload does; a subject class shows only its own subject draft, so it needs none.
export function classesSharingStudents(cls: ClassRecord, classes: readonly ClassRecord[]): ClassRecord[] {
  if (cls.kind === 'subject') return [];
  const members = new Set(cls.memberIds);
  return classes.filter(
    (other) => other.id !== cls.id && other.kind !== 'subject' && other.memberIds.some((id) => members.has(id)),
  );
}

// The drafts the merge keeps, whose full records a student's reload reads.
export function keptDrafts(
  merged: Readonly<Record<string, DraftRecord>>,
  summaries: readonly DraftRecord[],
): DraftRecord[] {
  return summaries.filter((draft) => merged[draftKey(draft.studentId, draft.sectionKey)]?.id === draft.id);
}

// Whether a draft handed back by a command belongs in the open class's map.
export function draftFitsClass(draft: DraftRecord, cls: ClassRecord, students: readonly StudentRecord[]): boolean {
  if (!classSections(cls).includes(draft.sectionKey as SectionKey)) return false;
  if (draft.sectionKey === 'subject_detail' && draft.classId !== cls.id) return false;
  return students.some((student) => student.id === draft.studentId);
}

// The class id a save of this draft carries: the draft's own, else, for a draft that does not
// exist yet, the open class when the section is written per class (a subject class's section).
export function draftClassId(
  draft: DraftRecord | null,
  cls: Pick<ClassRecord, 'id' | 'kind'> | null,
  sectionKey: string,
): string | undefined {
  if (draft) return draft.classId ? draft.classId : undefined;
  return cls?.kind === 'subject' && sectionKey === 'subject_detail' ? cls.id : undefined;
}
