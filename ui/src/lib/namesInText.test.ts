import { describe, expect, it } from 'vitest';
import { countMentions, unknownNames, whoCount } from './namesInText';

const roster = [
  { id: 's1', name: '강시율' },
  { id: 's2', name: '박하늘' },
  { id: 's3', name: '이도윤' },
];

describe('countMentions', () => {
  it.each([
    ['full names, spaced ones too', '강시율은 발표했다. 강 시율과 토론.', 2],
    ['given names once the full names are blanked', '강시율이 왔다. 시율이는 웃었다, 시율도.', 3],
    ['a given name inside another word is none', '다시율동을 했다', 0],
    ['nothing', '모두 참여함', 0],
  ])('%s', (_name, text, n) => {
    expect(countMentions(text, roster[0]!, roster)).toBe(n);
  });
});

describe('whoCount', () => {
  it('counts the students a text names', () => {
    expect(whoCount('강시율과 하늘이가 함께, 이도윤은 결석', roster)).toBe(3);
    expect(whoCount('아무도 없음', roster)).toBe(0);
  });
});

describe('unknownNames', () => {
  it.each([
    ['after a label, with either colon and spaced syllables', '이름: 도하솔\n성명：김 민 준', ['도하솔', '김민준']],
    ['a roster name is known, spaced or not', '이름: 강시율, 성명: 박 하늘', []],
    ['a label followed by a fourth syllable is no name', '이름: 김민준호', []],
    [
      'table cells split at newlines, tabs and bars',
      '번호\t이름\n1\t최서연\n2 | 정 유나 | 한 | 지우',
      ['최서연', '정유나', '한지우'],
    ],
    ['no table cells without a word of names', '최서연\t정유나', []],
    ['stop words and names without a family name', '이름 | 발표자 | 진행자 | 흐음표 | 안내문', []],
  ])('%s', (_name, text, names) => {
    expect(unknownNames(text, roster)).toEqual(names);
  });
});
