import { describe, expect, it } from 'vitest';
import { memberClassSummary, notesOfClass, startClass } from './classData';
import type { ClassRecord, NoteRecord, StudentRecord } from '../../bridge/records';

const cls = (id: string, kind: ClassRecord['kind'], memberIds: string[] = []): ClassRecord => ({
  id,
  name: id,
  kind,
  schoolYear: 2026,
  grade: 2,
  memberIds,
});

describe('notes of a class', () => {
  const notes: NoteRecord[] = [
    { id: 'plain' },
    { id: 'behavior', sectionKeys: ['behavior'] },
    { id: 'subjectHere', sectionKeys: ['subject:S1'] },
    { id: 'subjectThere', sectionKeys: ['subject:S2'] },
    { id: 'mixed', sectionKeys: ['subject:S1', 'career'] },
    { id: 'classed', classId: 'S1', domain: '진로' },
    { id: 'domainSubject', domain: '교과', classId: 'S2' },
  ];
  it('a homeroom class keeps notes that are not only subject notes', () => {
    expect(notesOfClass(notes, cls('H', 'homeroom')).map((n) => n.id)).toEqual([
      'plain',
      'behavior',
      'mixed',
      'classed',
    ]);
  });
  it('a subject class keeps its own class and its subject keys', () => {
    expect(notesOfClass(notes, cls('S1', 'subject')).map((n) => n.id)).toEqual(['subjectHere', 'mixed', 'classed']);
  });
});

describe('class choice and member summary', () => {
  it('a remembered class, else the first homeroom class, else the first', () => {
    const classes = [cls('S', 'subject'), cls('H1', 'homeroom'), cls('H2', 'homeroom')];
    expect(startClass(classes, 'H2')?.id).toBe('H2');
    expect(startClass(classes, 'gone')?.id).toBe('H1');
    expect(startClass([cls('K', 'club'), cls('S', 'subject')], null)?.id).toBe('K');
    expect(startClass([], null)).toBeNull();
  });

  it('member classes sorted by grade and number, more than three shortened', () => {
    const students: StudentRecord[] = [
      [1, 10],
      [1, 2],
      [2, 1],
      [1, 3],
      [1, 0],
      [1, 2],
    ].map(([grade, ban], i) => ({ id: `s${i}`, name: '', schoolYear: 2026, grade: grade!, ban: ban!, no: i + 1 }));
    const summary = memberClassSummary(
      [
        cls(
          'A',
          'subject',
          students.map((s) => s.id),
        ),
        cls('B', 'subject', ['s1', 's3']),
        cls('H', 'homeroom', ['s0']),
      ],
      students,
    );
    expect(summary).toEqual({ A: '1-2, 1-3, 1-10 외 1', B: '1-2, 1-3' });
  });
});
