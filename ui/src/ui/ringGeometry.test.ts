import { describe, expect, it } from 'vitest';
import { ringArcs, ringCardSpot, ringCounter } from './ringGeometry';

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

describe('ringCardSpot', () => {
  it.each([
    ['beside the list, level with the row', 120, 4, 800, { left: 268, top: 120 }],
    ['lifted to stay inside the window', 760, 4, 800, { left: 268, top: 694 }],
    ['never above the window', -30, 1, 800, { left: 268, top: 8 }],
  ])('%s', (_name, rowTop, count, height, spot) => {
    expect(ringCardSpot({ top: rowTop }, { right: 260 }, count, height)).toEqual(spot);
  });
});
