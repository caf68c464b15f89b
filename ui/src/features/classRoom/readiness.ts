// The class's state for the status panel: per section, the students who have text, those ready
// to be written from their evidence, and those who need more. Pure.
import type { StudentRecord } from '../../bridge/records';
import { anyEvidence, type Evidence } from '../record';

export interface Readiness {
  has: StudentRecord[];
  ready: StudentRecord[];
  need: StudentRecord[];
}

export function classReadiness(
  students: readonly StudentRecord[],
  sectionKey: string,
  hasText: (studentId: string, sectionKey: string) => boolean,
  evidenceOf: (studentId: string) => Evidence,
): Readiness {
  const out: Readiness = { has: [], ready: [], need: [] };
  for (const student of students) {
    if (hasText(student.id, sectionKey)) out.has.push(student);
    else if (anyEvidence(evidenceOf(student.id), sectionKey) > 0) out.ready.push(student);
    else out.need.push(student);
  }
  return out;
}

/** The first 90 characters of a written text, "…" when longer. */
export function textHead(text: string): string {
  const chars = [...text];
  return chars.length > 90 ? `${chars.slice(0, 90).join('')}…` : text;
}
