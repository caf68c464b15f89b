import { describe, expect, it } from 'vitest';
import { homeroomNumbers, mostFrequentGrade, parseClassText, subjectClassName, wholeNumber } from './classNaming';
import { EXAMPLE_NAMES, EXAMPLE_NOTES, EXAMPLE_PROFILES } from '../features/onboarding/exampleClass';
import { memoSection } from './memoSection';
import { classTableText, leavingStudents, nameClashes, pasteNotice, replacedMembers } from './rosterChanges';

const row = (grade: number, ban: number, no: number, name = '학생') => ({ grade, ban, no, name });

describe('homeroomNumbers', () => {
  const cases: Array<[string, number, number]> = [
    ['2026학년도 1학년 3반', 1, 3],
    ['1-3', 1, 3],
    ['1학년 3반', 1, 3],
    ['2026 1-3', 1, 3],
    ['고1 3반', 1, 3],
    ['2학년 3반', 2, 3],
    ['1학년 10반 (담임)', 1, 10],
    ['2026년 3–5', 3, 5],
  ];
  for (const [name, grade, ban] of cases) {
    it(name, () => expect(homeroomNumbers(name, 2026)).toEqual({ grade, ban }));
  }
  const refusals: Array<[string, string]> = [
    ['3반', '반 이름에서 학년을 찾지 못했어요. 「2학년 3반」이나 「2-3」처럼 적어 주세요.'],
    ['2026학년 3반', '반 이름에서 학년을 찾지 못했어요. 「2학년 3반」이나 「2-3」처럼 적어 주세요.'],
    ['우리 반', '반 이름에서 학년을 찾지 못했어요. 「2학년 3반」이나 「2-3」처럼 적어 주세요.'],
    ['2학년', '반 이름에서 반 번호를 찾지 못했어요. 「2학년 3반」이나 「2-3」처럼 적어 주세요.'],
    ['4학년 2반', '4학년은 없어요. 학년은 1학년부터 3학년까지예요.'],
    ['0-2', '0학년은 없어요. 학년은 1학년부터 3학년까지예요.'],
    ['2학년 0반', '0반은 없어요. 반 번호는 1부터 적어 주세요.'],
    [
      '2025학년도 1학년 3반',
      '반 이름의 2025학년도가 설정의 학년도(2026학년도)와 달라요. 반 이름이나 설정의 학년도를 고쳐 주세요.',
    ],
  ];
  for (const [name, error] of refusals) {
    it(`refuses ${name}`, () => expect(homeroomNumbers(name, 2026)).toEqual({ error }));
  }
});

describe('subject class naming and grade', () => {
  it('names an unnamed subject class by its classes in grade and class order', () => {
    const rows = [row(2, 3, 1), row(2, 1, 4), row(2, 3, 2), row(1, 12, 1)];
    expect(subjectClassName('문학', rows)).toBe('문학 · 1-12, 2-1, 2-3');
    expect(subjectClassName('문학', [])).toBe('문학');
  });
  it('takes the most frequent grade, the first met on a tie', () => {
    const tie = [...[1, 2, 3, 4, 5].map((no) => row(2, 1, no)), ...[1, 2, 3, 4, 5].map((no) => row(3, 1, no))];
    expect(mostFrequentGrade(tie)).toBe(2);
    expect(mostFrequentGrade([row(3, 1, 1), row(1, 1, 1), row(1, 2, 1)])).toBe(1);
    expect(mostFrequentGrade([])).toBeNull();
  });
});

describe('field readers', () => {
  it('reads a class text and a whole number', () => {
    expect(parseClassText(' 2-3 ')).toEqual({ grade: 2, ban: 3 });
    expect(parseClassText('1–12')).toEqual({ grade: 1, ban: 12 });
    for (const bad of ['23', '2-123', '12-3', '2 - 3', '']) expect(parseClassText(bad)).toBeNull();
    expect(wholeNumber(' 7 ')).toBe(7);
    for (const bad of ['0', '-1', '2.5', '', '삼']) expect(wholeNumber(bad)).toBeNull();
  });
});

describe('roster changes', () => {
  const known = [
    { id: 's1', key: '2026-2-3-1', name: '김하늘', grade: 2, ban: 3, no: 1 },
    { id: 's2', key: '2026-2-3-2', name: '이서준', grade: 2, ban: 3, no: 2 },
    { id: 's3', key: '2026-2-1-5', name: '박지호', grade: 2, ban: 1, no: 5 },
  ];
  it('finds rows whose key is a known student of another name', () => {
    const rows = [row(2, 3, 1, '김하늘'), row(2, 3, 2, '이서윤'), row(2, 3, 9, '새학생')];
    const got = nameClashes(rows, known, 2026);
    expect(got.clash).toEqual([rows[1]]);
    expect(got.lines).toEqual(['2-3 2 이서준 → 명단엔 이서윤']);
    expect(nameClashes(rows, known, 2025).lines).toEqual([]);
  });
  it('lists the present students a replacing roster leaves out', () => {
    const gone = leavingStudents(known, [row(2, 3, 1, '다른이름')], 2026);
    expect(gone.map((s) => s.id)).toEqual(['s2', 's3']);
  });
  it('orders members after a replacement without repeats', () => {
    expect(replacedMembers(['n1', 's1'], ['s1', 's2', 's3', 'n1'], ['s2'])).toEqual(['n1', 's1', 's3']);
  });
  it('reports a paste in one notice', () => {
    expect(pasteNotice({ replace: false, count: 12, renamed: 0, leftOut: 0, left: 0 })).toBe('명단을 더했어요 · 12명');
    expect(pasteNotice({ replace: true, count: 10, renamed: 1, leftOut: 2, left: 3 })).toBe(
      '명단을 바꿨어요 · 10명 (이름이 바뀐 학생 1명) (이미 있는 학생과 이름이 다른 2줄은 뺐어요) (반에서 뺀 학생 3명)',
    );
  });
  it('writes the class as spreadsheet lines', () => {
    const text = (id: string) => (id === 's1' ? '성실함' : '');
    expect(classTableText(known.slice(0, 2), text, false)).toBe('1\t김하늘\t성실함\n2\t이서준\t');
    expect(classTableText(known.slice(2), text, true)).toBe('2-1\t5\t박지호\t');
  });
});

describe('example class', () => {
  it('has twelve distinct names and notes and profiles only of them', () => {
    expect(new Set(EXAMPLE_NAMES).size).toBe(12);
    expect(EXAMPLE_NOTES).toHaveLength(16);
    for (const item of [...EXAMPLE_NOTES, ...EXAMPLE_PROFILES]) expect(EXAMPLE_NAMES).toContain(item.name);
    for (const note of EXAMPLE_NOTES) expect(note.date).toMatch(/^(0[1-9]|1[0-2])-[0-3][0-9]$/);
  });
  it('guesses a memo section career, club, autonomy first, else behavior', () => {
    expect(memoSection('진로 동아리 학급')).toBe('career');
    expect(memoSection('동아리 학급 회의')).toBe('club');
    expect(memoSection('1인1역 청소')).toBe('autonomy');
    expect(memoSection('친구를 도와줌')).toBe('behavior');
  });
});
