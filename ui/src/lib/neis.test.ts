import { describe, expect, it } from 'vitest';

// The core's tests read the same table for its own byte count.
import golden from '../../../tests/fixtures/lint/golden.json';
import { neisMeasure, neisTidy } from './neis';

describe('neisMeasure', () => {
  it.each([
    ['empty', '', 0, 0],
    ['Hangul syllable, Latin letter, CR LF', '가A\r\n', 3, 5],
    ['lone CR is one line break', 'a\rb', 3, 3],
    ['CR CR LF is two line breaks', '\r\r\n', 2, 2],
    ['character outside the basic plane', '😀', 1, 3],
    ['two-byte UTF-8 character still weighs three', 'é', 1, 3],
    ['no-break and ideographic spaces', '\u00A0\u3000', 2, 6],
  ])('%s', (_name, text, chars, bytes) => {
    expect(neisMeasure(text)).toEqual({ chars, bytes });
  });

  it.each(golden.neis.map((c) => [c.name, c] as const))('shared case: %s', (_name, c) => {
    expect(neisMeasure(c.text)).toEqual({ chars: c.chars, bytes: c.bytes });
  });
});

describe('neisTidy', () => {
  it.each([
    ['trailing blanks of every line', '첫 줄 \t\r\n둘째\u00A0\u3000\r셋째  ', '첫 줄\n둘째\n셋째'],
    ['trailing line breaks', '끝.\n\n\r\n', '끝.'],
    ['leading spaces and inner blank lines stay', '  들여 씀\n\n다음', '  들여 씀\n\n다음'],
    ['a line of blanks becomes empty', '가\n   \n나', '가\n\n나'],
    ['other spaces inside a line stay', '가 \u2003 나', '가 \u2003 나'],
    ['only blanks', ' \n\t\n', ''],
  ])('%s', (_name, text, tidy) => {
    expect(neisTidy(text)).toBe(tidy);
  });
});
