// A student's evidence for a component: worked out again only when the roster, the class's files
// or the notes change, so that the page's other changes (a key typed into the composer) do not
// rebuild the name matchers and read every file again.
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { usePage } from '../../store';
import type { Evidence } from '../record/evidence';
import { evidenceOf } from './aiWorkSlice';

/** None when there is no student to read it for. */
export function useEvidenceOf(studentId: string): Evidence;
export function useEvidenceOf(studentId: string | null): Evidence | null;
export function useEvidenceOf(studentId: string | null): Evidence | null {
  const parts = usePage(
    useShallow((s) => ({
      students: s.students,
      materials: s.materials,
      materialTexts: s.materialTexts,
      notes: s.notes,
    })),
  );
  return useMemo(() => (studentId === null ? null : evidenceOf(parts, studentId)), [parts, studentId]);
}
