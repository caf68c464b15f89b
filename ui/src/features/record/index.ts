// What the other features use of this one; they import it from here only.
export { RecordPanel } from './RecordPanel';
export { anyEvidence, isMemo, isReady, studentEvidence, type Evidence, type EvidenceNote } from './evidence';
export { markedLines, mentionTest, studentFileLines, type MarkedLine } from './fileLines';
export { evidenceOf, useEvidenceOf } from './useEvidenceOf';
