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

// The 3 × 3 box blur with repeated edges, as the sum of three rows of three-pixel sums.
function blurred(grey: Uint8Array, width: number, height: number): Uint8Array {
  const across = new Uint16Array(width * height);
  for (let y = 0; y < height; y++) {
    const base = y * width;
    for (let x = 0; x < width; x++) {
      const left = x > 0 ? x - 1 : 0;
      const right = x < width - 1 ? x + 1 : width - 1;
      across[base + x] = grey[base + left]! + grey[base + x]! + grey[base + right]!;
    }
  }
  const out = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const up = (y > 0 ? y - 1 : 0) * width;
    const here = y * width;
    const down = (y < height - 1 ? y + 1 : height - 1) * width;
    for (let x = 0; x < width; x++)
      out[here + x] = Math.floor((across[up + x]! + across[here + x]! + across[down + x]! + 4) / 9);
  }
  return out;
}

// Each block's local brightness: the brightest blurred pixel of the block and the blocks around it.
function blockBrightness(blur: Uint8Array, width: number, height: number): { around: Uint8Array; across: number } {
  const bw = Math.ceil(width / BLOCK);
  const bh = Math.ceil(height / BLOCK);
  const own = new Uint8Array(bw * bh);
  for (let y = 0; y < height; y++) {
    const row = Math.floor(y / BLOCK) * bw;
    const base = y * width;
    for (let x = 0; x < width; x++) {
      const b = row + ((x / BLOCK) | 0);
      const v = blur[base + x]!;
      if (v > own[b]!) own[b] = v;
    }
  }
  const around = new Uint8Array(bw * bh);
  for (let by = 0; by < bh; by++)
    for (let bx = 0; bx < bw; bx++) {
      let most = 0;
      for (let ny = Math.max(0, by - 1); ny <= Math.min(bh - 1, by + 1); ny++)
        for (let nx = Math.max(0, bx - 1); nx <= Math.min(bw - 1, bx + 1); nx++)
          if (own[ny * bw + nx]! > most) most = own[ny * bw + nx]!;
      around[by * bw + bx] = most;
    }
  return { around, across: bw };
}

/** The dark pixels that are not part of a ruled line, counted per row. */
export function darkCounts(rgba: ArrayLike<number>, width: number, height: number): Uint32Array {
  const blur = blurred(greyOf(rgba, width, height), width, height);
  const { around, across } = blockBrightness(blur, width, height);
  const dark = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const row = Math.floor(y / BLOCK) * across;
    const base = y * width;
    for (let x = 0; x < width; x++)
      if (around[row + ((x / BLOCK) | 0)]! - blur[base + x]! >= DARK_STEP) dark[base + x] = 1;
  }
  // Runs along rows, then along columns, both over the dark pixels as found.
  const ruled = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    const base = y * width;
    let start = 0;
    for (let x = 0; x <= width; x++) {
      if (x < width && dark[base + x] === 1) continue;
      if (x - start >= RULE_RUN) ruled.fill(1, base + start, base + x);
      start = x + 1;
    }
  }
  for (let x = 0; x < width; x++) {
    let start = 0;
    for (let y = 0; y <= height; y++) {
      if (y < height && dark[y * width + x] === 1) continue;
      if (y - start >= RULE_RUN) for (let k = start; k < y; k++) ruled[k * width + x] = 1;
      start = y + 1;
    }
  }
  const counts = new Uint32Array(height);
  for (let y = 0; y < height; y++) {
    const base = y * width;
    let n = 0;
    for (let x = 0; x < width; x++) n += dark[base + x]! & (ruled[base + x]! ^ 1);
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
