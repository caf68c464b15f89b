// What a roster row shows: the number (with the class in a subject class), the writing level as
// a tag, and per section of the class whether it is done: it has text that can go into NEIS
// (within the byte limit, no error hit). Pure.
import { studentLabel } from '../../lib/classNaming';
import { draftKey } from '../drafts';
import { classSections } from '../../lib/sections';
import type { ClassRecord, DraftRecord, SectionKey, StudentRecord } from '../../bridge/records';
import type { SectionInfo } from '../../lib/sections';
import { LEVEL_LABELS } from '../../lib/writingLevels';
import type { RingSection } from '../../ui/ProgressRing';
import type { CompiledLintRuleSet, LintContext } from '../../lib/lint';
import { neisFaults, neisReady } from '../../lib/recordView';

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
  drafts: Readonly<Record<string, Pick<DraftRecord, 'current'>>>,
  sections: Readonly<Record<SectionKey, SectionInfo>>,
  lint: { rules: CompiledLintRuleSet | null; context: LintContext },
): RosterRow[] {
  const done = (text: string, key: SectionKey) =>
    text.trim() !== '' && neisReady(neisFaults(text, key, sections[key].bytes, lint.rules, lint.context));
  const keys = classSections(cls);
  return students.map((student) => ({
    id: student.id,
    number: studentLabel(student, cls.kind === 'subject'),
    name: student.name,
    level: LEVEL_LABELS[cls.levels?.[student.id] as keyof typeof LEVEL_LABELS] ?? null,
    sections: keys.map((key) => ({
      label: sections[key].label,
      done: done(drafts[draftKey(student.id, key)]?.current ?? '', key),
    })),
  }));
}
