import { describe, expect, it } from 'vitest';
import { foldWithMap, foldedFind } from './textFold';

const found = (text: string, query: string, limit?: number) => {
  const fold = foldWithMap(text);
  return foldedFind(fold, query, limit).map(({ start, end }) => fold.nfc.slice(start, end));
};

describe('folded find', () => {
  it.each([
    ['spaces and line breaks inside the text', '수학\n탐구 동아리', '수학 탐구', ['수학\n탐구']],
    ['spaces of the query', '수학탐구', '수 학 탐 구', ['수학탐구']],
    ['tab, ideographic space and byte-order mark', '수\t학\u3000탐\ufeff구', '수학탐구', ['수\t학\u3000탐\ufeff구']],
    ['upper case', 'Math CLUB', 'math club', ['Math CLUB']],
    ['a query typed in NFD finds the NFC text', '한글 반', '\u1112\u1161\u11ab글', ['한글']],
    ['an NFD text matched by an NFC query', '\u1112\u1161\u11ab글', '한글', ['한글']],
    ['no overlap: the next search starts after the match', 'aaaa', 'aa', ['aa', 'aa']],
    ['white space only finds nothing', '수학 탐구', ' \n\t', []],
    ['an empty query finds nothing', '수학', '', []],
  ])('%s', (_, text, query, expected) => {
    expect(found(text, query)).toEqual(expected);
  });

  it('stops at the limit', () => {
    expect(found('수학탐구 '.repeat(10), '수학탐구', 3)).toHaveLength(3);
  });

  it('maps hits after astral characters onto the right units', () => {
    const fold = foldWithMap('😀𝒜 수학 탐구 끝');
    const [hit] = foldedFind(fold, '수학탐구');
    expect(hit).toEqual({ start: 5, end: 10 });
    expect(fold.nfc.slice(hit!.start, hit!.end)).toBe('수학 탐구');
  });

  it('ends a match with an astral character after that character', () => {
    const fold = foldWithMap('가 😀 나');
    const [hit] = foldedFind(fold, '가😀');
    expect(fold.nfc.slice(hit!.start, hit!.end)).toBe('가 😀');
  });

  it('keeps one original index for each unit of a longer lower case', () => {
    const fold = foldWithMap('İz');
    expect(fold.folded).toBe('i\u0307z');
    expect([...fold.map]).toEqual([0, 0, 1]);
    expect(found('İz', 'z')).toEqual(['z']);
    expect(found('İz', 'İz')).toEqual(['İz']);
  });

  it('positions index the NFC text', () => {
    const fold = foldWithMap('\u1112\u1161\u11ab 수학');
    expect(fold.nfc).toBe('한 수학');
    expect(foldedFind(fold, '수학')).toEqual([{ start: 2, end: 4 }]);
  });
});

describe('the folded text', () => {
  it.each([
    ['Korean prose with spaces and line ends', '수학 탐구\n동아리 활동 ABC'],
    ['a longer lower case', 'İSTANBUL ÇAĞ'],
    ['a final sigma, folded one character at a time', 'ΟΔΟΣ ΟΔΟΣ'],
    ['astral characters and blanks', '😀 𝒜 \u3000가'],
  ])('%s: the folded units follow the map', (_, text) => {
    const fold = foldWithMap(text);
    expect(fold.map.length).toBe(fold.folded.length);
    let rebuilt = '';
    for (let i = 0; i < fold.map.length; i += 1) {
      if (i > 0 && fold.map[i] === fold.map[i - 1]) continue;
      const at = fold.map[i]!;
      rebuilt += String.fromCodePoint(fold.nfc.codePointAt(at)!).toLowerCase();
    }
    expect(rebuilt).toBe(fold.folded);
  });
});
