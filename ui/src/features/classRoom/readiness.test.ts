import { describe, expect, it } from 'vitest';
import { makeStudent } from '../../testing/sliceKit';
import { studentEvidence, type EvidenceNote } from '../record/evidence';
import { classReadiness, textHead } from './readiness';

const students = [makeStudent('a', 2, 3, 1, '가'), makeStudent('b', 2, 3, 2, '나'), makeStudent('c', 2, 3, 3, '다')];
const memo = (id: string, studentId: string): EvidenceNote => ({ id, studentId, tags: ['메모'], evidence: '발표' });

describe('classReadiness', () => {
  const notes = [memo('1', 'a'), memo('2', 'a'), memo('3', 'a'), memo('4', 'b')];
  const evidenceOf = (id: string) => studentEvidence(notes, id);
  it('sorts the students into those with text, those ready and those in need', () => {
    const none = classReadiness(students, 'behavior', () => false, evidenceOf);
    expect([none.has, none.ready, none.need].map((list) => list.map((s) => s.id))).toEqual([[], ['a', 'b'], ['c']]);
    const written = classReadiness(students, 'behavior', (id) => id === 'a', evidenceOf);
    expect(written.has.map((s) => s.id)).toEqual(['a']);
    expect(written.ready.map((s) => s.id)).toEqual(['b']);
  });
  it('counts file lines except for the subject section', () => {
    const withFile = (id: string) => studentEvidence([], id, [{ fileId: 'f', name: 'x', lines: ['c 발표'] }]);
    expect(classReadiness(students, 'career', () => false, withFile).ready).toHaveLength(3);
    expect(classReadiness(students, 'subject_detail', () => false, withFile).need).toHaveLength(3);
  });
});

describe('textHead', () => {
  it('keeps 90 characters and marks a cut', () => {
    expect(textHead('가'.repeat(90))).toBe('가'.repeat(90));
    expect(textHead('가'.repeat(91))).toBe(`${'가'.repeat(90)}…`);
  });
});
