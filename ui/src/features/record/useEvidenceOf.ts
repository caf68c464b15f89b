// A student's evidence: from the page state (evidenceOf), and for a component (useEvidenceOf,
// over the files of the view),
// worked out again only when the roster, the class's files or the notes change, so that the
// page's other changes (a key typed into the composer) do not rebuild the name matchers and read
// every file again.
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { usePage, type PageState } from '../../store';
import { studentEvidence, type Evidence, type EvidenceNote } from './evidence';
import { studentFileLines } from './fileLines';
import { selectVisibleFiles } from '../files';

/** The student's notes and the lines of the class's files that mention the student. */
export function evidenceOf(
  state: Pick<PageState, 'students' | 'materials' | 'materialTexts' | 'notes'>,
  studentId: string,
): Evidence {
  const student = state.students.find((s) => s.id === studentId);
  const files = state.materials
    .filter((m) => typeof m.id === 'string')
    .map((m) => ({ id: m.id, name: typeof m.name === 'string' ? m.name : '' }));
  const lines = student ? studentFileLines(files, state.materialTexts, student, state.students) : [];
  return studentEvidence(state.notes as EvidenceNote[], studentId, lines);
}

/** None when there is no student to read it for. */
export function useEvidenceOf(studentId: string): Evidence;
export function useEvidenceOf(studentId: string | null): Evidence | null;
export function useEvidenceOf(studentId: string | null): Evidence | null {
  const parts = usePage(
    useShallow((s) => ({
      students: s.students,
      materials: selectVisibleFiles(s),
      materialTexts: s.materialTexts,
      notes: s.notes,
    })),
  );
  return useMemo(() => (studentId === null ? null : evidenceOf(parts, studentId)), [parts, studentId]);
}
