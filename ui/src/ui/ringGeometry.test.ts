import { describe, expect, it } from 'vitest';
import { ringArcs, ringCounter } from './ringGeometry';

describe('ringArcs', () => {
  it.each([
    [1, [[40, 320]]],
    [
      4,
      [
        [40, 96.5],
        [114.5, 171],
        [189, 245.5],
        [263.5, 320],
      ],
    ],
  ])('%i sections', (n, spans) => {
    expect(ringArcs(n).map((a) => [a.from, a.to])).toEqual(spans);
  });

  it('one section is a large arc ending left of the opening', () => {
    const [arc] = ringArcs(1);
    expect(arc?.d).toBe('M17.464 5.489A8.5 8.5 0 1 1 6.536 5.489');
  });
});

describe('ringCounter', () => {
  it.each([
    [[true, true, true, false], '3/4'],
    [[true, true, true, true], null],
    [[false, false, false, false], null],
    [[true], null],
  ])('%j', (flags, want) => {
    expect(ringCounter(flags)).toBe(want);
  });
});
