import { describe, expect, it } from 'vitest';
import messyPaste from '../../../tests/fixtures/roster/messy-paste.txt?raw';
import { cleanCell, parseRosterText, rosterProblemsLine, type RosterParse, type RosterRow } from './parseRoster';

const row = (grade: number, ban: number, no: number, name: string) => ({ grade, ban, no, name });

interface Case {
  name: string;
  text: string;
  defaults?: { grade?: number; ban?: number };
  want: Partial<RosterParse>;
}

const cases: Case[] = [
  {
    name: 'header 학번/이름 splits the five-digit student number',
    text: '학번\t이름\n20315\t김하늘',
    want: { rows: [row(2, 3, 15, '김하늘')], headerDetected: true, gradeMissing: 0, problems: [] },
  },
  {
    name: 'header words match lower-cased without white space, in any column order',
    text: '성명, NO., 학 년, 반\n이서준, 4, 1, 2',
    want: { rows: [row(1, 2, 4, '이서준')], headerDetected: true },
  },
  {
    name: 'a header needs a number column: 이름 alone is data',
    text: '이름\t반\n1\t박지호',
    defaults: { grade: 2, ban: 3 },
    want: {
      headerDetected: false,
      rows: [row(2, 3, 1, '박지호')],
      problems: [{ line: 1, raw: '이름\t반', message: '번호가 없습니다: 이름' }],
    },
  },
  {
    name: 'merged grade and class cells are carried from the previous row',
    text: '2\t3\t1\t김하늘\n\t\t2\t이서준\n\t\t3\t박지호',
    want: {
      rows: [row(2, 3, 1, '김하늘'), row(2, 3, 2, '이서준'), row(2, 3, 3, '박지호')],
      gradeMissing: 0,
    },
  },
  {
    name: 'a homeroom fills number-and-name lines from its defaults',
    text: '1\t김하늘',
    defaults: { grade: 2, ban: 3 },
    want: { rows: [row(2, 3, 1, '김하늘')], gradeMissing: 1, problems: [] },
  },
  {
    name: 'a quoted comma stays inside the name',
    text: '3,"Kim, Jr."',
    defaults: { grade: 1, ban: 1 },
    want: { rows: [row(1, 1, 3, 'Kim, Jr.')] },
  },
  {
    name: 'doubled quotes inside a quoted cell become one',
    text: '3\t"김""별"',
    defaults: { grade: 1, ban: 1 },
    want: { rows: [row(1, 1, 3, '김"별')] },
  },
  {
    name: 'full-width digits and leading zeros with 번',
    text: '１５ 김하늘\n015번 이서준',
    defaults: { grade: 1, ban: 2 },
    want: {
      rows: [row(1, 2, 15, '김하늘')],
      problems: [{ line: 2, raw: '015번 이서준', message: '같은 번호가 두 번 있습니다: 1학년 2반 15번' }],
    },
  },
  {
    name: 'the same number twice is a problem on the second line',
    text: '7\t김하늘\n7\t이서준',
    defaults: { grade: 2, ban: 3 },
    want: {
      rows: [row(2, 3, 7, '김하늘')],
      problems: [{ line: 2, raw: '7\t이서준', message: '같은 번호가 두 번 있습니다: 2학년 3반 7번' }],
    },
  },
  {
    name: 'a line of only tabs and commas is ignored but still counted',
    text: '\t,\t,\n1\t김하늘\n\u200B\u3000\n2\t이서준',
    defaults: { grade: 1, ban: 1 },
    want: { rows: [row(1, 1, 1, '김하늘'), row(1, 1, 2, '이서준')], problems: [] },
  },
  {
    name: 'problems in order: no name, no number, no grade or class',
    text: '1\t2\t3\n김하늘\n0\t이서준\n3\t박지호',
    want: {
      rows: [],
      gradeMissing: 3,
      problems: [
        { line: 1, raw: '1\t2\t3', message: '이름을 찾지 못했습니다.' },
        { line: 2, raw: '김하늘', message: '번호가 없습니다: 김하늘' },
        { line: 3, raw: '0\t이서준', message: '번호가 없습니다: 이서준' },
        { line: 4, raw: '3\t박지호', message: '학년·반을 알 수 없습니다: 박지호' },
      ],
    },
  },
  {
    name: 'a mixed roster with a picked grade only: class comes from the line',
    text: '3\t5\t정우진\n\t6\t최유나',
    defaults: { grade: 2 },
    want: { rows: [row(2, 3, 5, '정우진'), row(2, 3, 6, '최유나')], gradeMissing: 2 },
  },
  {
    name: 'a blank cell with nothing before it is not carried',
    text: '\t3\t1\t김하늘',
    want: {
      rows: [],
      gradeMissing: 1,
      problems: [{ line: 1, raw: '\t3\t1\t김하늘', message: '학년·반을 알 수 없습니다: 김하늘' }],
    },
  },
  {
    name: 'cells after the name are ignored; CR and CR LF cut lines',
    text: '1 김하늘 남 010\r2 이서준\r\n',
    defaults: { grade: 3, ban: 1 },
    want: { rows: [row(3, 1, 1, '김하늘'), row(3, 1, 2, '이서준')] },
  },
  {
    name: 'nothing but blank lines: empty output',
    text: '\n \n\t',
    want: { rows: [], problems: [], headerDetected: false, gradeMissing: 0 },
  },
];

// The forms a teacher pastes from NEIS, a spreadsheet or a word processor, one line each.
const pastedForms: Array<[string, string, RosterRow | null]> = [
  ['a number with a list dot and a space', '7. 강지우', row(1, 2, 7, '강지우')],
  ['a number with a list dot and no space', '7.강지우', row(1, 2, 7, '강지우')],
  ['a number and a comma in a tabbed paste', '11,윤지아', row(1, 2, 11, '윤지아')],
  ['a number and a bracket', '10)\t오세린', row(1, 2, 10, '오세린')],
  ['a number and several spaces', '8  박태민', row(1, 2, 8, '박태민')],
  ['a number with a space inside its cell', '1 3\t문가온', row(1, 2, 13, '문가온')],
  ['full-width digits', '９\t송주아', row(1, 2, 9, '송주아')],
  ['trailing spaces after the name', '15\t서하람   ', row(1, 2, 15, '서하람')],
  ['other columns after the name', '3\t박서아\t여\t010-1234-5678', row(1, 2, 3, '박서아')],
  ['a spaced name in its own cell', '12\t정 예 린', row(1, 2, 12, '정예린')],
  ['a spaced name cut into cells', '12 정 예 린', row(1, 2, 12, '정예린')],
  ['a surname written apart', '12 김 민수 남', row(1, 2, 12, '김민수')],
  ['a two-syllable surname written apart', '12\t남궁 민수', row(1, 2, 12, '남궁민수')],
  ['a name and a remark keep their space', '12\t김하늘 전학', row(1, 2, 12, '김하늘 전학')],
  ['a Latin name keeps its space', '12\tKim Minsu', row(1, 2, 12, 'Kim Minsu')],
  ['a student number and the name in one cell', '20315 김하늘', row(2, 3, 15, '김하늘')],
  ['a number and 번 in one cell', '3번 이서준', row(1, 2, 3, '이서준')],
  ['four digits are no number', '1234\t김하늘', null],
];

describe('parseRosterText reads the pasted forms', () => {
  it.each(pastedForms)('%s', (_name, line, want) => {
    // A tab on another line makes the paste tab-separated, as a spreadsheet's would be.
    const got = parseRosterText(`1\t강시율\n${line}`, { grade: 1, ban: 2 });
    expect(got.rows.slice(1)).toEqual(want ? [want] : []);
    expect(got.problems.length).toBe(want ? 0 : 1);
  });

  it('loses no student of a messy paste; two of one name are both kept', () => {
    const got = parseRosterText(messyPaste, { grade: 2, ban: 1 });
    expect(got.problems).toEqual([]);
    expect(got.rows.map((r) => r.no)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]);
    expect(got.rows.filter((r) => r.name === '김도윤')).toHaveLength(2);
    expect(got.rows.map((r) => r.name)).toContain('정예린');
  });
});

describe('parseRosterText', () => {
  for (const c of cases) {
    it(c.name, () => {
      const got = parseRosterText(c.text, c.defaults);
      expect(got).toMatchObject(c.want);
    });
  }
});

describe('cleanCell', () => {
  it('drops invisible characters, narrows full-width forms and strips outer quotes', () => {
    expect(cleanCell('\uFEFF "\u00A0김\u200D하늘\uFFFD " ')).toBe('김하늘');
    expect(cleanCell('ＡＢ\u3000１２')).toBe('AB 12');
    expect(cleanCell('"')).toBe('"');
  });
});

describe('rosterProblemsLine', () => {
  const problem = (line: number) => ({ line, raw: '', message: `문제 ${line}` });
  it('shows the first three problems and counts the rest', () => {
    expect(rosterProblemsLine([problem(1), problem(4)])).toBe('1번째 줄: 문제 1 / 4번째 줄: 문제 4');
    expect(rosterProblemsLine([1, 2, 3, 5, 8].map(problem))).toBe(
      '1번째 줄: 문제 1 / 2번째 줄: 문제 2 / 3번째 줄: 문제 3 외 2줄',
    );
  });
});
