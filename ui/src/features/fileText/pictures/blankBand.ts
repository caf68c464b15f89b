// The blank band of a tall page picture: the longest run of blank rows around the middle of the
// page, where cutting it in two loses no writing. Integer-exact over an RGBA array: grey levels
// (77 R + 150 G + 29 B) >> 8, a 3 × 3 box blur with repeated edges, each pixel compared with the
// brightest blurred pixel of its 8 × 8 block and the eight blocks around it (dark at 12 or more
// below), runs of 48 or more dark pixels along a row or a column left out as ruled lines, and a
// row blank when at most max(1, 0.002 × width) dark pixels remain. Pure.

export interface Band {
  /** First and last blank row, inclusive. */
  first: number;
  last: number;
}

/** What counts the dark pixels of each row: `darkCounts`, or the same counts made elsewhere. */
export type DarkCounter = (rgba: ArrayLike<number>, width: number, height: number) => Uint32Array;

const DARK_STEP = 12;
const BLOCK = 8;
export const RULE_RUN = 48;

// floor((sum + 4) / 9) for every sum of nine grey levels.
const NINTHS = Uint8Array.from({ length: 9 * 255 + 1 }, (_, sum) => Math.floor((sum + 4) / 9));

// The grey levels of one row, summed over each pixel and its left and right neighbours (edges
// repeated). `words` is the same picture read four bytes at a time when the platform stores
// them red first (little-endian), else null; then the levels are summed as they are read, three
// at a time, without `grey`.
function rowSums(
  rgba: ArrayLike<number>,
  words: Uint32Array | null,
  width: number,
  y: number,
  out: Uint16Array,
  grey: Uint8Array,
): void {
  const start = y * width;
  if (words) {
    let v = words[start]!;
    let here = (77 * (v & 0xff) + 150 * ((v >>> 8) & 0xff) + 29 * ((v >>> 16) & 0xff)) >> 8;
    let left = here;
    for (let x = 0; x < width - 1; x++) {
      v = words[start + x + 1]!;
      const right = (77 * (v & 0xff) + 150 * ((v >>> 8) & 0xff) + 29 * ((v >>> 16) & 0xff)) >> 8;
      out[x] = left + here + right;
      left = here;
      here = right;
    }
    out[width - 1] = left + 2 * here;
    return;
  }
  for (let x = 0, p = start * 4; x < width; x++, p += 4)
    grey[x] = (77 * rgba[p]! + 150 * rgba[p + 1]! + 29 * rgba[p + 2]!) >> 8;
  if (width === 1) {
    out[0] = 3 * grey[0]!;
    return;
  }
  out[0] = 2 * grey[0]! + grey[1]!;
  for (let x = 1; x < width - 1; x++) out[x] = grey[x - 1]! + grey[x]! + grey[x + 1]!;
  out[width - 1] = grey[width - 2]! + 2 * grey[width - 1]!;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

function wordsOf(rgba: ArrayLike<number>, width: number, height: number): Uint32Array | null {
  if (!LITTLE_ENDIAN || !(rgba instanceof Uint8ClampedArray || rgba instanceof Uint8Array)) return null;
  if (rgba.byteOffset % 4 !== 0 || rgba.length < width * height * 4) return null;
  return new Uint32Array(rgba.buffer, rgba.byteOffset, width * height);
}

// The 3 × 3 box blur with repeated edges, and the brightest blurred pixel of every 8 × 8 block,
// in one pass over the rows: three rows of three-pixel sums are kept at a time.
function blurAndBlocks(
  rgba: ArrayLike<number>,
  width: number,
  height: number,
): { blur: Uint8Array; own: Uint8Array; bw: number; bh: number } {
  const bw = Math.ceil(width / BLOCK);
  const bh = Math.ceil(height / BLOCK);
  const blur = new Uint8Array(width * height);
  const own = new Uint8Array(bw * bh);
  const words = wordsOf(rgba, width, height);
  const grey = new Uint8Array(width);
  let up = new Uint16Array(width);
  let here = new Uint16Array(width);
  let down = new Uint16Array(width);
  rowSums(rgba, words, width, 0, here, grey);
  up.set(here);
  for (let y = 0; y < height; y++) {
    if (y + 1 < height) rowSums(rgba, words, width, y + 1, down, grey);
    else down.set(here);
    const base = y * width;
    const blocks = (y >> 3) * bw;
    for (let x0 = 0, b = blocks; x0 < width; x0 += BLOCK, b++) {
      const x1 = Math.min(width, x0 + BLOCK);
      let most = own[b]!;
      for (let x = x0; x < x1; x++) {
        const v = NINTHS[up[x]! + here[x]! + down[x]!]!;
        blur[base + x] = v;
        if (v > most) most = v;
      }
      own[b] = most;
    }
    const done = up;
    up = here;
    here = down;
    down = done;
  }
  return { blur, own, bw, bh };
}

// Each block's local brightness: the brightest blurred pixel of the block and the blocks around it.
function blockBrightness(own: Uint8Array, bw: number, bh: number): Uint8Array {
  const around = new Uint8Array(bw * bh);
  for (let by = 0; by < bh; by++)
    for (let bx = 0; bx < bw; bx++) {
      let most = 0;
      for (let ny = Math.max(0, by - 1); ny <= Math.min(bh - 1, by + 1); ny++)
        for (let nx = Math.max(0, bx - 1); nx <= Math.min(bw - 1, bx + 1); nx++)
          if (own[ny * bw + nx]! > most) most = own[ny * bw + nx]!;
      around[by * bw + bx] = most;
    }
  return around;
}

/**
 * The dark pixels that are not part of a ruled line, counted per row. One pass over the blurred
 * rows finds the dark pixels, leaves out the runs along the row as they end, and follows every
 * column's run; a column run, once it ends, is taken off the counts of its rows (its pixels that a
 * row run already took off excepted).
 */
export function darkCounts(rgba: ArrayLike<number>, width: number, height: number): Uint32Array {
  const counts = new Uint32Array(height);
  if (width === 0 || height === 0) return counts;
  const { blur, own, bw, bh } = blurAndBlocks(rgba, width, height);
  const around = blockBrightness(own, bw, bh);
  // Pixels inside a run along their row, and the length of every column's current run.
  const rowRuled = new Uint8Array(width * height);
  const columnRun = new Int32Array(width);
  const endColumnRun = (x: number, end: number) => {
    for (let k = end - columnRun[x]!; k < end; k++) if (rowRuled[k * width + x] === 0) counts[k]!--;
  };
  for (let y = 0; y < height; y++) {
    const base = y * width;
    const blocks = (y >> 3) * bw;
    let dark = 0;
    let run = 0;
    for (let x0 = 0, b = blocks; x0 < width; x0 += BLOCK, b++) {
      // A pixel is dark at this level or below.
      const level = around[b]! - DARK_STEP;
      const x1 = Math.min(width, x0 + BLOCK);
      for (let x = x0; x < x1; x++) {
        if (blur[base + x]! <= level) {
          dark++;
          run++;
          columnRun[x]!++;
          continue;
        }
        if (run !== 0) {
          if (run >= RULE_RUN) {
            rowRuled.fill(1, base + x - run, base + x);
            dark -= run;
          }
          run = 0;
        }
        if (columnRun[x] !== 0) {
          if (columnRun[x]! >= RULE_RUN) endColumnRun(x, y);
          columnRun[x] = 0;
        }
      }
    }
    if (run >= RULE_RUN) {
      rowRuled.fill(1, base + width - run, base + width);
      dark -= run;
    }
    counts[y] = dark;
  }
  for (let x = 0; x < width; x++) if (columnRun[x]! >= RULE_RUN) endColumnRun(x, height);
  return counts;
}

// The best band among the blank runs of rows [from, to), `counts[y]` being row y's dark count in
// a picture of `height` rows; 'up' or 'down' when a run that touches the window reaches that edge
// of those rows, not an edge of the picture (its length is not known yet).
function bestBand(
  counts: ArrayLike<number>,
  from: number,
  to: number,
  width: number,
  height: number,
): Band | null | 'up' | 'down' {
  const most = Math.max(1, 0.002 * width);
  const low = Math.floor(0.35 * height);
  const high = Math.ceil(0.65 * height);
  const middle = height / 2;
  const blank = (y: number) => counts[y]! <= most;
  let best: Band | null = null;
  let y = from;
  while (y < to) {
    if (!blank(y)) {
      y++;
      continue;
    }
    const first = y;
    while (y < to && blank(y)) y++;
    const last = y - 1;
    const inWindow = last >= low && first < high;
    if (!inWindow) continue;
    if (first === from && from > 0) return 'up';
    if (last === to - 1 && to < height) return 'down';
    if (last - first + 1 < 2) continue;
    if (!best) {
      best = { first, last };
      continue;
    }
    const length = last - first + 1;
    const bestLength = best.last - best.first + 1;
    const offMiddle = (band: Band) => Math.abs((band.first + band.last + 1) / 2 - middle);
    if (length > bestLength || (length === bestLength && offMiddle({ first, last }) < offMiddle(best)))
      best = { first, last };
  }
  return best;
}

/** The band to cut at, from the dark count of every row; null when there is none. */
export function bandOfCounts(counts: ArrayLike<number>, width: number): Band | null {
  return bestBand(counts, 0, counts.length, width, counts.length) as Band | null;
}

// A row's count is decided by the rows around it: its darkness by the blurred rows next to it and
// the blocks around its own (16 rows), a column run through it by 47 rows on either side.
const DECIDED_AFTER = 64;
// Rows counted beyond the window first, for bands that reach out of it, and the rows counted more
// the first time a band reaches an edge of those counted (twice as many each time after).
const REACH = 128;
const FURTHER = 256;

function rowsOf(rgba: ArrayLike<number>, width: number, top: number, bottom: number): ArrayLike<number> {
  const from = top * width * 4;
  const to = bottom * width * 4;
  if (rgba instanceof Uint8ClampedArray || rgba instanceof Uint8Array) return rgba.subarray(from, to);
  return Array.prototype.slice.call(rgba, from, to) as number[];
}

// The dark counts of rows [from, to), counted over those rows and the rows that decide them (from
// the first row of a block).
function countsOfRows(
  count: DarkCounter,
  rgba: ArrayLike<number>,
  width: number,
  height: number,
  from: number,
  to: number,
): Uint32Array {
  const top = Math.max(0, Math.floor((from - DECIDED_AFTER) / BLOCK) * BLOCK);
  const bottom = Math.min(height, to + DECIDED_AFTER);
  return count(rowsOf(rgba, width, top, bottom), width, bottom - top).subarray(from - top, to - top);
}

/**
 * The blank band of an RGBA picture; null when it has none. The rows of the window and some beyond
 * are counted first, and further rows only while a band that touches the window reaches the edge
 * of the rows counted (256 more that way, then twice as many each time). `count` counts each
 * stretch of rows (`darkCounts` unless given).
 */
export function blankBand(
  rgba: ArrayLike<number>,
  width: number,
  height: number,
  count: DarkCounter = darkCounts,
): Band | null {
  const counts = new Uint32Array(height);
  let from = Math.max(0, Math.floor(0.35 * height) - REACH);
  let to = Math.min(height, Math.ceil(0.65 * height) + REACH);
  counts.set(countsOfRows(count, rgba, width, height, from, to), from);
  let up = FURTHER;
  let down = FURTHER;
  for (;;) {
    const found = bestBand(counts, from, to, width, height);
    if (found === 'up') {
      const start = Math.max(0, from - up);
      counts.set(countsOfRows(count, rgba, width, height, start, from), start);
      from = start;
      up *= 2;
    } else if (found === 'down') {
      const end = Math.min(height, to + down);
      counts.set(countsOfRows(count, rgba, width, height, to, end), to);
      to = end;
      down *= 2;
    } else return found;
  }
}
