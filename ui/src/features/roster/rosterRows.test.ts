import { describe, expect, it } from 'vitest';
import { BUILT_IN_SECTIONS } from '../../lib/sections';
import type { ClassRecord, StudentRecord } from '../../bridge/records';
import { rosterInOrder } from '../classes/classData';
import { rosterRows } from './rosterRows';
import { compileLintRules, lintContext } from '../../lib/lint';

const noLint = { rules: null, context: lintContext('', [], undefined) };
const academy = {
  rules: compileLintRules({
    schemaVersion: 1,
    schoolYear: 2026,
    rules: [{ id: 'academy', category: '사교육', severity: 'error', source: 's', pattern: '학원' }],
  }),
  context: lintContext('', [], undefined),
};

const student = (id: string, name: string, grade: number, ban: number, no: number): StudentRecord => ({
  id,
  name,
  schoolYear: 2026,
  grade,
  ban,
  no,
});
const roster = [student('a', '하늘', 2, 3, 1), student('b', '가람', 2, 3, 2), student('c', '나래', 2, 4, 1)];

describe('roster rows', () => {
  it('a homeroom row: number, level tag and the four written sections', () => {
    const cls: ClassRecord = {
      id: 'h',
      name: '2학년 3반',
      kind: 'homeroom',
      schoolYear: 2026,
      grade: 2,
      memberIds: [],
      levels: { a: 'growth' },
    };
    const drafts = {
      'a:behavior': { studentId: 'a', sectionKey: 'behavior', current: '성실함' },
      'a:career': { studentId: 'a', sectionKey: 'career', current: '  ' },
      'a:autonomy': { studentId: 'a', sectionKey: 'autonomy', current: '회의' },
      'a:club': { studentId: 'a', sectionKey: 'club', current: '독서' },
    };
    const [row] = rosterRows(cls, roster, drafts, BUILT_IN_SECTIONS, noLint);
    expect(row).toMatchObject({ number: '1', name: '하늘', level: '성장' });
    expect(row?.sections.map((s) => s.done)).toEqual([true, true, false, true]);
  });

  it('a section over its byte limit or with an error hit is not done', () => {
    const cls: ClassRecord = {
      id: 'h',
      name: '2학년 3반',
      kind: 'homeroom',
      schoolYear: 2026,
      grade: 2,
      memberIds: [],
    };
    const drafts = {
      'a:autonomy': { studentId: 'a', sectionKey: 'autonomy', current: '회의를 이끎.' },
      'a:club': { studentId: 'a', sectionKey: 'club', current: '학원에서 배운 것을 나눔.' },
      'a:behavior': { studentId: 'a', sectionKey: 'behavior', current: '가'.repeat(301) },
      'a:career': { studentId: 'a', sectionKey: 'career', current: '가'.repeat(300) },
    };
    const [row] = rosterRows(cls, roster, drafts, BUILT_IN_SECTIONS, academy);
    expect(row?.sections.map((s) => [s.label, s.done])).toEqual([
      ['행동특성 및 종합의견', false],
      ['자율·자치활동', true],
      ['진로활동', true],
      ['동아리활동', false],
    ]);
  });

  it('a subject row names the class and has the one subject section', () => {
    const cls: ClassRecord = { id: 's', name: '문학', kind: 'subject', schoolYear: 2026, grade: 2, memberIds: [] };
    const rows = rosterRows(cls, roster, {}, BUILT_IN_SECTIONS, noLint);
    expect(rows.map((r) => r.number)).toEqual(['2-3 1', '2-3 2', '2-4 1']);
    expect(rows[0]?.sections).toEqual([{ label: '과목별 세부능력 및 특기사항', done: false }]);
    expect(rows[0]?.level).toBeNull();
  });

  it('name order follows Korean collation regardless of numbers', () => {
    expect(rosterInOrder(roster, 'name').map((s) => s.name)).toEqual(['가람', '나래', '하늘']);
    expect(rosterInOrder(roster, 'no').map((s) => s.id)).toEqual(['a', 'b', 'c']);
  });
});
