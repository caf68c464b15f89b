import { describe, expect, it } from 'vitest';
import { dropSpaces, foldQuery, foldWithMap, foldedFind, isWhiteSpace } from './textFold';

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

// Texts that try the fold: jamo and NFD input, every kind of white space beside characters that
// only look like it, surrogate pairs and lone surrogates, lower cases of another length.
const TRICKY = [
  ['Korean prose', '수학 탐구\n동아리  활동\r\n끝.'],
  ['conjoining jamo that compose', '\u1112\u1161\u11ab\u1100\u1173\u11af 반'],
  ['jamo that do not compose, and compatibility jamo', '\u1100 \u1161\u11a8 ㅎㅏㄴ \u115f\u1160'],
  ['NFD Latin', 'Cafe\u0301 A\u030A'],
  [
    'every white space of \\s',
    'a\tb\nc\u000bd\u000ce\rf g\u00a0h\u1680i\u2000j\u2005k\u200al\u2028m\u2029n\u202fo\u205fp\u3000q\ufeffr',
  ],
  ['look-alikes that are not white space', 'a\u0085b\u180ec\u200bd\u2060e\u00adf'],
  ['surrogate pairs', '😀 𝒜 \ud801\udc00 \ud801\udc28'],
  ['lone surrogates', 'a\ud800 b \udc00c \ud83d'],
  ['longer and other lower cases', 'İSTANBUL ẞ ǅ Ａｂ Ⅻ Ⓐ'],
  ['only white space', ' \n\t\u3000'],
  ['empty', ''],
] as const;

describe('the fold on demand', () => {
  it.each(TRICKY)('%s: the same folded text as the whole text lower-cased less its white space', (_, text) => {
    const nfc = text.normalize('NFC');
    expect(foldWithMap(text).folded).toBe(nfc.toLowerCase().replace(/\s+/gu, ''));
    expect(dropSpaces(text)).toBe(text.replace(/\s+/gu, ''));
  });

  it.each(TRICKY)('%s: the check before folding hides no match, and each range covers just the match', (_, text) => {
    const needles = [
      'a',
      'b c',
      '수학탐구',
      '한글',
      'ㅎ',
      'é',
      '😀',
      '\ud801\udc28',
      '\ud800',
      'i\u0307',
      'zz',
      '가나다',
    ];
    for (const needle of needles) {
      const folded = foldWithMap(text);
      expect(folded.folded).not.toBe(undefined);
      const unfolded = foldWithMap(text);
      if (!unfolded.mayHold(foldQuery(needle))) expect(folded.folded.includes(foldQuery(needle))).toBe(false);
      const found = foldedFind(foldWithMap(text), needle);
      expect(found).toEqual(foldedFind(folded, needle));
      // Each range runs from the first character of a match to the end of its last one.
      for (const { start, end } of found) {
        const part = folded.nfc.slice(start, end);
        expect(foldWithMap(part).folded).toBe(foldQuery(needle));
        expect(/^\S[^]*\S$|^\S$/u.test(part)).toBe(true);
      }
    }
  });

  it('reads white space as \\s does, unit by unit over the basic plane', () => {
    const wrong: number[] = [];
    for (let code = 0; code < 0x10000; code += 1) {
      if (isWhiteSpace(code) !== /\s/u.test(String.fromCharCode(code))) wrong.push(code);
    }
    expect(wrong).toEqual([]);
  });
});
