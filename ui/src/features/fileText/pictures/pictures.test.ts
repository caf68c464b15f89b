import { describe, expect, it } from 'vitest';
import { bandOfCounts, blankBand, darkCounts, type DarkCounter } from './blankBand';
import { analysedSize, cutParts, preparedSize } from './cutParts';
import { wasmDarkCounter } from './wasmCounts';

// The band worker counts in WebAssembly (node runs the module as the web view does).
const wasm = wasmDarkCounter();
const inWasm: DarkCounter = (rgba, width, height) => {
  if (!wasm) throw new Error('the WebAssembly module did not compile');
  return wasm(rgba, width, height);
};
const counters: Array<[string, DarkCounter]> = [
  ['JavaScript', darkCounts],
  ['WebAssembly', inWasm],
];

// A white picture with rows of 2 × 2 dots (like small writing, every 8 pixels, each second row
// shifted by 4) starting at the given rows, and black horizontal lines one pixel thick.
function picture(
  width: number,
  height: number,
  dotRows: readonly number[],
  lines: ReadonlyArray<{ y: number; x: number; length: number }> = [],
): Uint8ClampedArray {
  const rgba = new Uint8ClampedArray(width * height * 4).fill(255);
  const black = (x: number, y: number) => {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    rgba.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
  };
  dotRows.forEach((y, j) => {
    for (let x = 4 * (j % 2); x < width; x += 8) {
      black(x, y);
      black(x + 1, y);
      black(x, y + 1);
      black(x + 1, y + 1);
    }
  });
  for (const line of lines) for (let x = line.x; x < line.x + line.length; x++) black(x, line.y);
  return rgba;
}
const rowsFrom = (from: number, to: number, step = 4) => {
  const rows: number[] = [];
  for (let y = from; y <= to; y += step) rows.push(y);
  return rows;
};

describe.each(counters)('blank band, counted in %s', (_counter, count) => {
  // Dots on rows y and y + 1 darken rows y - 1 to y + 2 through the blur: worked out by hand.
  it.each([
    ['a band in the window', rowsFrom(4, 76).concat(rowsFrom(120, 196)), [], { first: 79, last: 118 }],
    [
      'a band starting before 35 % and reaching into it',
      rowsFrom(4, 40).concat(rowsFrom(76, 196)),
      [],
      { first: 43, last: 74 },
    ],
    [
      'two equal bands, the one nearer the middle winning',
      rowsFrom(4, 68).concat(rowsFrom(80, 104), rowsFrom(116, 196)),
      [],
      { first: 107, last: 114 },
    ],
    ['a band of one row ignored', rowsFrom(4, 88).concat(rowsFrom(93, 197)), [], null],
    ['no band', rowsFrom(4, 196), [], null],
    // A 46-pixel line is dark over 48 pixels of its rows (the blur widens it): a ruled line.
    [
      'a rule run of 48 across the band',
      rowsFrom(4, 76).concat(rowsFrom(120, 196)),
      [{ y: 100, x: 20, length: 46 }],
      { first: 79, last: 118 },
    ],
    // A 45-pixel line is dark over 47: writing, which breaks the band at rows 99 to 101.
    [
      'a run of 47 is writing',
      rowsFrom(4, 76).concat(rowsFrom(120, 196)),
      [{ y: 100, x: 20, length: 45 }],
      { first: 79, last: 98 },
    ],
  ])('%s', (_name, dots, lines, band) => {
    expect(blankBand(picture(100, 200, dots, lines), 100, 200, count)).toEqual(band);
  });

  it('leaves vertical rules out of the row counts', () => {
    const rgba = picture(100, 200, []);
    for (let y = 20; y < 180; y++) rgba.fill(0, (y * 100 + 50) * 4, (y * 100 + 50) * 4 + 3);
    expect(Math.max(...count(rgba, 100, 200))).toBe(0);
  });
});

describe('dark counts', () => {
  // The same pseudo-random numbers for a picture of the same size each run.
  const randomFor = (width: number, height: number) => {
    let seed = width * 7919 + height;
    return () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
  };

  // Pixels read four bytes at a time (a byte array on a little-endian platform) count as when each
  // byte is read apart (any other array), at the narrow widths too.
  it.each([
    [1, 40],
    [2, 40],
    [3, 30],
    [61, 90],
  ])('counts a %i-pixel-wide noisy picture alike read either way', (width, height) => {
    const rgba = new Uint8ClampedArray(width * height * 4);
    const next = randomFor(width, height);
    for (let i = 0; i < rgba.length; i++) {
      const value = next();
      rgba[i] = value >>> 24 < 40 ? 0 : value >>> 16;
    }
    expect(Array.from(darkCounts(rgba, width, height))).toEqual(
      Array.from(darkCounts(Array.from(rgba), width, height)),
    );
  });

  // Noisy pictures with rules along rows and columns, short and long, some crossing, at widths
  // that end a block anywhere and heights down to one row: the module counts each row alike.
  it.each([
    [1, 1],
    [1, 120],
    [7, 9],
    [8, 64],
    [9, 100],
    [61, 90],
    [130, 150],
    [333, 260],
  ])('counts a %i × %i picture in WebAssembly as in JavaScript', (width, height) => {
    const rgba = new Uint8ClampedArray(width * height * 4);
    const next = randomFor(width, height);
    const darkShare = (next() >>> 24) / 512;
    for (let p = 0; p < width * height; p++) {
      const grey = next() / 2 ** 32 < darkShare ? next() >>> 26 : 190 + (next() >>> 26);
      rgba.set([grey, (grey + (next() >>> 28)) & 255, grey, 255], p * 4);
    }
    const black = (x: number, y: number) => rgba.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
    for (let line = 0; line < 6; line++) {
      const [at, from, length] = [next() % Math.max(width, height), next() % 64, 40 + (next() % 80)];
      for (let k = from; k < from + length; k++)
        if (line % 2 === 0 && at < height && k < width) black(k, at);
        else if (line % 2 === 1 && at < width && k < height) black(at, k);
    }
    expect(Array.from(inWasm(rgba, width, height))).toEqual(Array.from(darkCounts(rgba, width, height)));
  });
});

// A tall picture's band is first searched in the rows around the middle window alone; a band that
// reaches the edge of the rows counted has the rows beyond counted too. Either way the band is the
// one the counts of the whole picture give.
describe.each(counters)('blank band of a tall picture, counted in %s', (_counter, count) => {
  const vertical = (rgba: Uint8ClampedArray, width: number, x: number, from: number, to: number) => {
    for (let y = from; y < to; y++) rgba.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 8);
  };
  it.each([
    ['a band inside the window', rowsFrom(4, 476).concat(rowsFrom(524, 996)), null, { first: 479, last: 522 }],
    [
      'a band reaching far beyond the window',
      rowsFrom(4, 96).concat(rowsFrom(904, 996)),
      null,
      { first: 99, last: 902 },
    ],
    // A rule two pixels wide crossing the edge of the rows first counted: the rows it crosses there
    // are decided only with 47 of its rows seen beyond them (with fewer it would be writing).
    [
      'a rule reaching into the first counted rows from above',
      rowsFrom(4, 96).concat(rowsFrom(704, 996)),
      [100, 222] as const,
      { first: 99, last: 702 },
    ],
    [
      'a rule reaching into them from below',
      rowsFrom(4, 296).concat(rowsFrom(904, 996)),
      [775, 904] as const,
      { first: 299, last: 902 },
    ],
  ])('%s', (_name, dots, rule, band) => {
    const rgba = picture(100, 1000, dots);
    if (rule) vertical(rgba, 100, 50, rule[0], rule[1]);
    expect(bandOfCounts(count(rgba, 100, 1000), 100)).toEqual(band);
    expect(blankBand(rgba, 100, 1000, count)).toEqual(band);
  });
});

describe('cut parts', () => {
  it.each([
    [
      'a picture at most 1.2 × as high as wide is one part',
      100,
      120,
      { first: 50, last: 60 },
      120,
      [{ top: 0, bottom: 120 }],
    ],
    [
      'a band in the window',
      100,
      200,
      { first: 79, last: 118 },
      200,
      [
        { top: 0, bottom: 105 },
        { top: 93, bottom: 200 },
      ],
    ],
    [
      'a short band overlaps by half its length',
      100,
      200,
      { first: 107, last: 114 },
      200,
      [
        { top: 0, bottom: 115 },
        { top: 107, bottom: 200 },
      ],
    ],
    [
      'no band: 53 % and 47 %',
      100,
      200,
      null,
      200,
      [
        { top: 0, bottom: 106 },
        { top: 94, bottom: 200 },
      ],
    ],
    [
      'the analysed copy half as high, values scaled back',
      200,
      400,
      { first: 79, last: 118 },
      200,
      [
        { top: 0, bottom: 210 },
        { top: 186, bottom: 400 },
      ],
    ],
    [
      'a band over the whole height',
      100,
      200,
      { first: 0, last: 199 },
      200,
      [
        { top: 0, bottom: 106 },
        { top: 94, bottom: 200 },
      ],
    ],
  ])('%s', (_name, width, height, band, analysed, parts) => {
    expect(cutParts(width, height, band, analysed)).toEqual(parts);
  });

  it.each([
    [960, 540, { width: 960, height: 540 }, { width: 960, height: 540 }],
    [4032, 3024, { width: 3200, height: 2400 }, { width: 2667, height: 2000 }],
    [1785, 2526, { width: 1785, height: 2526 }, { width: 1413, height: 2000 }],
    [10000, 2, { width: 3200, height: 1 }, { width: 3200, height: 1 }],
  ])('sizes of %i × %i', (width, height, prepared, analysed) => {
    expect(preparedSize(width, height)).toEqual(prepared);
    const p = preparedSize(width, height);
    expect(analysedSize(p.width, p.height)).toEqual(analysed);
  });
});
