// What a roster row shows: the number (with the class in a subject class), the writing level as
// a tag, and per section of the class whether the student has text there. Pure.
import { studentLabel } from '../../lib/classNaming';
import { draftKey } from '../classes/classData';
import { classSections } from '../../lib/sections';
import type { ClassRecord, DraftRecord, SectionInfo, SectionKey, StudentRecord } from '../../bridge/records';
import type { RingSection } from '../../ui/ProgressRing';

export const LEVEL_LABELS: Readonly<Record<string, string>> = {
  basic: '기본',
  growth: '성장',
  strength: '역량',
  outstanding: '탁월',
};

export interface RosterRow {
  id: string;
  number: string;
  name: string;
  level: string | null;
  sections: RingSection[];
}

export function rosterRows(
  cls: ClassRecord,
  students: readonly StudentRecord[],
  drafts: Readonly<Record<string, DraftRecord>>,
  sections: Readonly<Record<SectionKey, SectionInfo>>,
): RosterRow[] {
  const keys = classSections(cls);
  return students.map((student) => ({
    id: student.id,
    number: studentLabel(student, cls.kind === 'subject'),
    name: student.name,
    level: LEVEL_LABELS[cls.levels?.[student.id] ?? ''] ?? null,
    sections: keys.map((key) => ({
      label: sections[key].label,
      done: (drafts[draftKey(student.id, key)]?.current ?? '').trim() !== '',
    })),
  }));
}
