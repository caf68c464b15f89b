import { describe, expect, it } from 'vitest';
import { whoIsMeant, type MemoStudent } from './whoIsMeant';

const roster: MemoStudent[] = [
  { id: 'a', name: '김가람', no: 1 },
  { id: 'b', name: '이나래', no: 2 },
  { id: 'c', name: '박다온', no: 3 },
  { id: 'd', name: '최하늘', no: 4 },
  { id: 'e', name: '정하늘', no: 5 },
  { id: 'f', name: '한솔', no: 6 },
  { id: 'g', name: '김가은', no: 12 },
];

const ids = (list: MemoStudent[]) => list.map((s) => s.id);

describe('whoIsMeant', () => {
  const cases: Array<[string, string, string[], string[]]> = [
    ['a number', '2 발표에서 반례를 제시함', ['b'], []],
    ['a number with 번', '2번 발표에서 반례를 제시함', ['b'], []],
    ['a two-digit number with 번 and a particle', '12번은 청소를 도움', ['g'], []],
    ['a number nobody has', '9 발표함', [], []],
    ['a given name with 이', '가람이 모둠 발표를 이끎', ['a'], []],
    ['two given names joined by 이랑', '가람이랑 나래 모둠 발표를 이끎', ['a', 'b'], []],
    ['two given names separated by a comma', '가람, 나래 모둠 발표를 이끎', ['a', 'b'], []],
    ['· separates like a comma', '가람·나래 모둠 발표', ['a', 'b'], []],
    ['a full name', '이나래 발표를 도움', ['b'], []],
    ['a full name with a particle', '이나래가 발표를 도움', ['b'], []],
    ['a full name that ends like a particle', '김가은 발표를 도움', ['g'], []],
    ['a given name of one character is no name', '솔 발표를 도움', [], []],
    ['a two-character name is only matched whole', '솔이 발표', [], []],
    ['a two-character full name', '한솔 발표', ['f'], []],
    ['a shared given name is ambiguous and ends the scan', '가람, 하늘 나래 모둠 발표', ['a'], ['d', 'e']],
    ['the first unmatched piece ends the scan', '가람 모둠 나래', ['a'], []],
    ['only the first four pieces count', '1 2 3 6 12 발표', ['a', 'b', 'c', 'f'], []],
    ['each student once', '가람 김가람 1 발표', ['a'], []],
    ['names anywhere when the line starts with none', '오늘 이나래와 박다온이 토론함', ['b', 'c'], []],
    ['no fallback once the start named someone', '2 오늘 박다온과 토론함', ['b'], []],
    ['no fallback after an ambiguous start', '하늘 오늘 박다온과 토론함', [], ['d', 'e']],
  ];
  it.each(cases)('%s', (_name, text, found, ambiguous) => {
    const meant = whoIsMeant(text, roster);
    expect(ids(meant.found)).toEqual(found);
    expect(ids(meant.ambiguous)).toEqual(ambiguous);
  });

  it('takes a number shared in a subject class as ambiguous', () => {
    const mixed: MemoStudent[] = [
      { id: 'x', name: '한솔', no: 2 },
      { id: 'y', name: '다인', no: 2 },
    ];
    expect(ids(whoIsMeant('2 토론에서 근거를 들어 반박함', mixed).ambiguous)).toEqual(['x', 'y']);
  });
});
