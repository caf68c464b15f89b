import { describe, expect, it } from 'vitest';

import { commandBody, wellFormed } from './wellFormed';

describe('wellFormed', () => {
  it.each([
    ['a text cut after the first half of an emoji', '잘함😀'.slice(0, 3), '잘함\uFFFD'],
    ['a text starting with the second half', '😀끝'.slice(1), '\uFFFD끝'],
    ['two halves in the wrong order', '\uDE00\uD83D', '\uFFFD\uFFFD'],
    ['a whole emoji stays', '잘함😀', '잘함😀'],
    ['plain text stays', '세부능력 및 특기사항', '세부능력 및 특기사항'],
  ])('%s', (_name, text, expected) => {
    expect(wellFormed(text)).toBe(expected);
  });

  it('makes every string of a command body well-formed, keys and nesting kept', () => {
    const body = commandBody({ input: { cells: [{ row: 2, text: 'a\uD83D' }], note: '😀' } });
    expect(body).toBe('{"input":{"cells":[{"row":2,"text":"a\uFFFD"}],"note":"😀"}}');
    expect(body).not.toMatch(/\\ud8/i);
  });
});
