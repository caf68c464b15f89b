import { describe, expect, it } from 'vitest';
import type { DraftRecord, StudentRecord } from '../../bridge/records';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import {
  chooseNeisClass,
  classCandidates,
  filledFileName,
  matchRows,
  neisCounts,
  normalizeSubject,
  readTemplate,
  rowLabel,
  type NeisKind,
  type NeisRow,
  type NeisTemplate,
} from './neisMatch';

const row = (fields: Partial<NeisRow> & { row: number }): NeisRow => ({
  name: '',
  no: '',
  grade: '',
  ban: '',
  year: '',
  status: '',
  subject: '',
  splitNo: '',
  club: '',
  ...fields,
});
const tpl = (kind: NeisKind, rows: NeisRow[]): NeisTemplate => ({ kind, rows });
const byId = (students: StudentRecord[]) => new Map(students.map((s) => [s.id, s]));
const draft = (studentId: string, sectionKey: string, current: string, classId?: string): DraftRecord => ({
  id: `d-${studentId}-${sectionKey}-${classId ?? ''}`,
  studentId,
  sectionKey,
  current,
  ...(classId ? { classId } : {}),
});

describe('normalizeSubject', () => {
  it.each([
    ['미적분Ⅰ', '미적분1'],
    ['미적분 I', '미적분1'],
    ['미적분１', '미적분1'],
    ['미적분Ⅱ', '미적분II'],
    ['ｍａｔｈ ⅲ', 'MATH3'],
    ['물리학Ⅲ', '물리학III'],
    ['인공지능 AI', '인공지능AI'],
  ])('%s and %s agree', (a, b) => {
    expect(normalizeSubject(a)).toBe(normalizeSubject(b));
  });
  it('keeps different subjects apart', () => {
    expect(normalizeSubject('미적분Ⅰ')).not.toBe(normalizeSubject('미적분Ⅱ'));
    expect(normalizeSubject('화학')).not.toBe(normalizeSubject('화학Ⅰ'));
  });
});

describe('the class a workbook is for', () => {
  const students = [
    makeStudent('a', 2, 3, 1, '김하나'),
    makeStudent('b', 2, 3, 2, '이두리'),
    makeStudent('c', 2, 3, 1, '박세나', 2025),
  ];
  const home26 = makeClass({ id: 'h26', name: '2학년 3반', memberIds: ['a', 'b'] });
  const home25 = makeClass({ id: 'h25', name: '2학년 3반 (작년)', schoolYear: 2025, memberIds: ['c'] });
  const other = makeClass({ id: 'h24', name: '2학년 4반', ban: 4, memberIds: [] });
  const math = makeClass({ id: 'm', name: '미적분 A반', kind: 'subject', subject: '미적분Ⅰ', memberIds: ['a'] });
  const math2 = makeClass({ id: 'm2', name: '미적분 B반', kind: 'subject', subject: '미적분1', memberIds: ['b'] });
  const club = makeClass({ id: 'k', name: '수학 탐구부', kind: 'club', memberIds: ['a'] });
  const all = [home26, home25, other, math, math2, club];
  const behavior = (year: string, ...names: string[]) =>
    tpl(
      'behavior',
      (names.length ? names : ['']).map((name, i) =>
        row({ row: i + 2, year, grade: '2', ban: '3', no: String(i + 1), name }),
      ),
    );
  const cases: Array<[string, NeisTemplate, string | null, string | null]> = [
    ['the school year narrows two homerooms to one', behavior('2026'), null, 'h26'],
    ['the other school year', behavior('2025'), null, 'h25'],
    ['a year that narrows to none keeps both, and the names decide', behavior('2024', '박세나'), null, 'h25'],
    ['a tie chooses none', behavior('2024'), null, null],
    [
      'no homeroom of that number: the current class',
      tpl('career', [row({ row: 2, grade: '3', ban: '1' })]),
      'h24',
      'h24',
    ],
    [
      'no homeroom of that number and no current one',
      tpl('career', [row({ row: 2, grade: '3', ban: '1' })]),
      'm',
      null,
    ],
    [
      'subjects compare normalised; the members decide',
      tpl('subject', [row({ row: 2, subject: '미적분 I', name: '이두리' })]),
      null,
      'm2',
    ],
    ['a club by its name without blanks', tpl('club', [row({ row: 2, club: '수학탐구부' })]), null, 'k'],
    ['no club of that name', tpl('club', [row({ row: 2, club: '과학부' })]), 'k', null],
  ];
  it.each(cases)('%s', (_title, workbook, current, wanted) => {
    expect(chooseNeisClass(classCandidates(all, workbook.kind), workbook, byId(students), current)).toBe(wanted);
  });
  it('offers the live classes of the kind in Korean order', () => {
    const gone = makeClass({ id: 'x', name: '1학년 1반', deletedAt: '2026-01-01T00:00:00.000Z' });
    expect(classCandidates([other, home26, gone, math], 'autonomy').map((c) => c.id)).toEqual(['h26', 'h24']);
  });
});

describe('matching rows', () => {
  const members = [
    makeStudent('s1', 2, 3, 1, '김나윤'),
    makeStudent('s2', 2, 3, 2, '김나윤'),
    makeStudent('s3', 2, 3, 3, '김태린'),
    makeStudent('s4', 2, 3, 4, '박태희'),
  ];
  const home = makeClass({ id: 'h', memberIds: ['s1', 's2', 's3', 's4'] });
  const run = (workbook: NeisTemplate, picks: Record<number, string> = {}, drafts: DraftRecord[] = [], force = false) =>
    matchRows({ tpl: workbook, cls: home, students: byId(members), drafts, picks, force, limit: 30 });
  const view = (rows: ReturnType<typeof run>) => rows.map((r) => [r.row, r.studentId, r.match, r.state]);

  it('matches subject rows by position, with and without a name', () => {
    const rows = run(
      tpl('subject', [
        row({ row: 2, splitNo: '1/2', name: '김나윤' }),
        row({ row: 3, splitNo: '1/1', name: '김나윤' }),
        row({ row: 4, splitNo: '1/03', name: '' }),
        row({ row: 5, splitNo: '1/4', name: '없는이' }),
        row({ row: 6, splitNo: '1/9', name: '' }),
      ]),
    );
    expect(view(rows)).toEqual([
      [2, 's2', 'ok', 'noText'],
      [3, 's1', 'ok', 'noText'],
      [4, 's3', 'check', 'noText'],
      [5, null, 'none', 'skip'],
      [6, null, 'none', 'skip'],
    ]);
  });

  it('matches other rows by number and name, and gives a student once only', () => {
    const rows = run(
      tpl('behavior', [
        row({ row: 2, no: ' 03 ', name: '김태린' }),
        row({ row: 3, no: '4', name: '' }),
        row({ row: 4, no: '4', name: '박태희' }),
        row({ row: 5, no: '1', name: '김태린' }),
        row({ row: 6, no: '3', name: '', status: ' 재 학 ' }),
        row({ row: 7, no: '2', name: '김나윤', status: '전출' }),
      ]),
    );
    expect(view(rows)).toEqual([
      [2, 's3', 'ok', 'noText'],
      [3, 's4', 'check', 'noText'],
      // 박태희 went to the row before, which was only a guess.
      [4, null, 'none', 'skip'],
      [5, null, 'none', 'skip'],
      [6, null, 'none', 'skip'],
      [7, null, 'none', 'out'],
    ]);
    expect(rows[5]!.name).toBe('김나윤');
  });

  it('lets picks override the match, "" skipping the row', () => {
    const workbook = tpl('behavior', [row({ row: 2, no: '4', name: '' }), row({ row: 3, no: '9', name: '누구' })]);
    const drafts = [draft('s4', 'behavior', '성실함'), draft('s1', 'behavior', '꼼꼼함')];
    expect(view(run(workbook, {}, drafts))).toEqual([
      [2, 's4', 'check', 'fill'],
      [3, null, 'none', 'skip'],
    ]);
    expect(view(run(workbook, { 2: '', 3: 's1' }, drafts))).toEqual([
      [2, null, 'check', 'skip'],
      [3, 's1', 'none', 'fill'],
    ]);
  });

  it('weighs the tidy text against the limit; the tick fills an over-long one and the count keeps it', () => {
    const workbook = tpl('behavior', [
      row({ row: 2, no: '1', name: '김나윤' }),
      row({ row: 3, no: '3', name: '김태린' }),
      row({ row: 4, no: '4', name: '박태희' }),
    ]);
    const drafts = [
      draft('s1', 'behavior', '성실하게 참여함.  \r\n\r\n'),
      draft('s3', 'behavior', '가'.repeat(11)),
      draft('s4', 'behavior', '   \n'),
      // A class's draft is not the homeroom text.
      draft('s4', 'behavior', '다른 반의 글', 'h'),
    ];
    const rows = run(workbook, {}, drafts);
    expect(rows.map((r) => [r.state, r.bytes])).toEqual([
      ['fill', 23],
      ['over', 33],
      ['noText', 0],
    ]);
    expect(rows[0]!.text).toBe('성실하게 참여함.');
    expect(neisCounts(rows)).toEqual({ fill: 1, noText: 1, over: 1, check: 0, out: 0 });
    const ticked = run(workbook, {}, drafts, true);
    expect(ticked[1]!.state).toBe('fill');
    expect(neisCounts(ticked)).toEqual({ fill: 2, noText: 1, over: 1, check: 0, out: 0 });
  });

  it('takes the class drafts for subject and club workbooks', () => {
    const rows = matchRows({
      tpl: tpl('club', [row({ row: 2, grade: '2', ban: '3', no: '1', name: '김나윤' })]),
      cls: makeClass({ id: 'k', kind: 'club', memberIds: ['s1'] }),
      students: byId(members),
      drafts: [draft('s1', 'club', '담임 반 글'), draft('s1', 'club', '동아리 글', 'k')],
      picks: {},
      force: false,
      limit: 1500,
    });
    expect(rows[0]!.text).toBe('동아리 글');
  });
});

describe('labels and names', () => {
  it.each([
    ['subject', row({ row: 5, splitNo: '1/13' }), '1/13'],
    ['subject', row({ row: 5 }), '5행'],
    ['club', row({ row: 5, grade: '2', ban: '3', no: '7' }), '2-3 7번'],
    ['career', row({ row: 5, no: '7' }), '7번'],
    ['career', row({ row: 5 }), '5행'],
  ] as Array<[NeisKind, NeisRow, string]>)('%s %o → %s', (kind, r, label) => {
    expect(rowLabel(kind, r)).toBe(label);
  });
  it('shows the student, else the workbook name, else the label', () => {
    const rows = matchRows({
      tpl: tpl('career', [
        row({ row: 2, no: '1', name: '' }),
        row({ row: 3, no: '8', name: '최가온' }),
        row({ row: 4 }),
      ]),
      cls: makeClass({ id: 'h', memberIds: ['a'] }),
      students: byId([makeStudent('a', 2, 3, 1, '김하나')]),
      drafts: [],
      picks: {},
      force: false,
      limit: 1500,
    });
    expect(rows.map((r) => r.name)).toEqual(['김하나', '최가온', '4행']);
  });
});

describe('filledFileName', () => {
  it.each([
    ['2학년 3반 행특.xlsx', '2학년 3반 행특_채움.xlsx'],
    ['a.b.xlsx', 'a.b_채움.xlsx'],
    ['양식', '양식_채움.xlsx'],
  ])('%s → %s', (name, filled) => {
    expect(filledFileName(name)).toBe(filled);
  });
});

describe('readTemplate', () => {
  it('reads numbers as text and refuses an unknown kind', () => {
    expect(readTemplate({ kind: 'behavior', rows: [{ row: 4, no: 7, name: '김하나' }] })?.rows[0]).toMatchObject({
      row: 4,
      no: '7',
      name: '김하나',
      status: '',
    });
    expect(readTemplate({ kind: 'grades', rows: [] })).toBeNull();
  });
});
