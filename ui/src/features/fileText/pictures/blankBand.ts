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

const DARK_STEP = 12;
const BLOCK = 8;
export const RULE_RUN = 48;

function greyOf(rgba: ArrayLike<number>, width: number, height: number): Uint8Array {
  const grey = new Uint8Array(width * height);
  for (let i = 0, p = 0; i < grey.length; i++, p += 4)
    grey[i] = (77 * rgba[p]! + 150 * rgba[p + 1]! + 29 * rgba[p + 2]!) >> 8;
  return grey;
}

function blurred(grey: Uint8Array, width: number, height: number): Uint8Array {
  const out = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const rows = [Math.max(0, y - 1), y, Math.min(height - 1, y + 1)];
    for (let x = 0; x < width; x++) {
      const left = Math.max(0, x - 1);
      const right = Math.min(width - 1, x + 1);
      let sum = 4;
      for (const r of rows) {
        const base = r * width;
        sum += grey[base + left]! + grey[base + x]! + grey[base + right]!;
      }
      out[y * width + x] = Math.floor(sum / 9);
    }
  }
  return out;
}

// Each pixel's local brightness: the brightest blurred pixel of its block and the blocks around it.
function localBrightness(blur: Uint8Array, width: number, height: number): (x: number, y: number) => number {
  const bw = Math.ceil(width / BLOCK);
  const bh = Math.ceil(height / BLOCK);
  const own = new Uint8Array(bw * bh);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const b = Math.floor(y / BLOCK) * bw + Math.floor(x / BLOCK);
      if (blur[y * width + x]! > own[b]!) own[b] = blur[y * width + x]!;
    }
  const around = new Uint8Array(bw * bh);
  for (let by = 0; by < bh; by++)
    for (let bx = 0; bx < bw; bx++) {
      let most = 0;
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const nx = bx + dx;
          const ny = by + dy;
          if (nx >= 0 && ny >= 0 && nx < bw && ny < bh) most = Math.max(most, own[ny * bw + nx]!);
        }
      around[by * bw + bx] = most;
    }
  return (x, y) => around[Math.floor(y / BLOCK) * bw + Math.floor(x / BLOCK)]!;
}

/** The dark pixels that are not part of a ruled line, counted per row. */
export function darkCounts(rgba: ArrayLike<number>, width: number, height: number): Uint32Array {
  const blur = blurred(greyOf(rgba, width, height), width, height);
  const local = localBrightness(blur, width, height);
  const dark = new Uint8Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) if (local(x, y) - blur[y * width + x]! >= DARK_STEP) dark[y * width + x] = 1;
  const ruled = new Uint8Array(width * height);
  // Runs along rows, then along columns, both over the dark pixels as found.
  const markRuns = (count: number, length: number, at: (line: number, i: number) => number) => {
    for (let line = 0; line < count; line++) {
      let start = 0;
      for (let i = 0; i <= length; i++) {
        if (i < length && dark[at(line, i)] === 1) continue;
        if (i - start >= RULE_RUN) for (let k = start; k < i; k++) ruled[at(line, k)] = 1;
        start = i + 1;
      }
    }
  };
  markRuns(height, width, (y, x) => y * width + x);
  markRuns(width, height, (x, y) => y * width + x);
  const counts = new Uint32Array(height);
  for (let y = 0; y < height; y++) {
    let n = 0;
    for (let x = 0; x < width; x++) if (dark[y * width + x] === 1 && ruled[y * width + x] === 0) n++;
    counts[y] = n;
  }
  return counts;
}

/** The band to cut at, from the dark count of every row; null when there is none. */
export function bandOfCounts(counts: ArrayLike<number>, width: number): Band | null {
  const height = counts.length;
  const most = Math.max(1, 0.002 * width);
  const low = Math.floor(0.35 * height);
  const high = Math.ceil(0.65 * height);
  const middle = height / 2;
  let best: Band | null = null;
  let y = 0;
  while (y < height) {
    if (counts[y]! > most) {
      y++;
      continue;
    }
    const first = y;
    while (y < height && counts[y]! <= most) y++;
    const last = y - 1;
    const inWindow = last >= low && first < high;
    if (!inWindow || last - first + 1 < 2) continue;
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

/** The blank band of an RGBA picture; null when it has none. */
export function blankBand(rgba: ArrayLike<number>, width: number, height: number): Band | null {
  return bandOfCounts(darkCounts(rgba, width, height), width);
}
