// Text folding for finding words regardless of spacing and case: the text in NFC, every white-space
// character dropped and every other character lower-cased, with the index of the character each
// folded unit came from, so a match in the folded text maps back onto the original characters.
// Positions index the NFC text in UTF-16 code units.
//
// Folding a text costs a pass over it in script, so it is done when a search first needs it: a
// text that lacks one of the query's characters cannot hold the query, and the lower-cased text,
// which the engine makes at once, tells that. The map is made once a match needs it.

export interface FoldedText {
  /** The text in NFC; positions of matches index this text. */
  readonly nfc: string;
  /** The NFC text without white space, lower-cased. */
  readonly folded: string;
  /** For each unit of `folded`, the index in `nfc` of the character it came from. */
  readonly map: Int32Array;
  /** False when the folded text cannot hold `needle` (a folded query), without folding the text. */
  mayHold(needle: string): boolean;
}

export interface TextRange {
  start: number;
  end: number;
}

const SPACE = /^\s$/u;
const SPACES = /\s+/gu;

/** Whether a UTF-16 unit is white space as `\s` reads it (every such character is in the basic
 *  plane). */
export function isWhiteSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

// A lone surrogate turns into U+FFFD here: one unit for one, so the map stays in step.
const UTF16 = new TextDecoder('utf-16le');

function unitsToString(units: Uint16Array, length: number): string {
  return UTF16.decode(units.subarray(0, length));
}

let scratch = new Uint16Array(1 << 14);

/** The text without its white space. A text holding a lone surrogate goes through the regular
 *  expression, which keeps the surrogate as it is where the decoder would not. */
export function dropSpaces(text: string): string {
  const n = text.length;
  if (scratch.length < n) scratch = new Uint16Array(Math.max(n, scratch.length * 2));
  const units = scratch;
  let length = 0;
  for (let i = 0; i < n; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdfff) {
      const next = text.charCodeAt(i + 1);
      if (code > 0xdbff || !(next >= 0xdc00 && next <= 0xdfff)) return text.replace(SPACES, '');
      units[length++] = code;
      units[length++] = next;
      i += 1;
    } else if (!isWhiteSpace(code)) {
      units[length++] = code;
    }
  }
  return length === n ? text : unitsToString(units, length);
}

// Every folded text has this one shape, so the search reads its fields alike. Until it is folded it
// keeps the lower-cased NFC text, white space and all.
class Folded implements FoldedText {
  readonly nfc: string;
  #lower: string | null;
  #folded: string | null;
  #map: Int32Array | null;

  constructor(nfc: string, lower: string | null, folded: string | null, map: Int32Array | null) {
    this.nfc = nfc;
    this.#lower = lower;
    this.#folded = folded;
    this.#map = map;
  }

  get folded(): string {
    if (this.#folded === null) {
      this.#folded = dropSpaces(this.#lower!);
      this.#lower = null;
    }
    return this.#folded;
  }

  get map(): Int32Array {
    this.#map ??= exactFold(this.nfc).map;
    return this.#map;
  }

  mayHold(needle: string): boolean {
    // The folded text is the lower-cased one less its white space: every unit of it is in there.
    const lower = this.#lower;
    if (lower === null) return true;
    for (let i = 0; i < needle.length; i += 1) if (!lower.includes(needle[i]!)) return false;
    return true;
  }
}

// The fold with its map, one character at a time.
function exactFold(nfc: string): Folded {
  const n = nfc.length;
  let units = new Uint16Array(n + 8);
  let map = new Int32Array(n + 8);
  let length = 0;
  let i = 0;
  while (i < n) {
    const code = nfc.charCodeAt(i);
    // The common characters directly: ASCII and Hangul syllables.
    if (code < 0x80) {
      if (code !== 32 && (code < 9 || code > 13)) {
        units[length] = code >= 65 && code <= 90 ? code + 32 : code;
        map[length++] = i;
      }
      i += 1;
      continue;
    }
    if (code >= 0xac00 && code <= 0xd7a3) {
      units[length] = code;
      map[length++] = i;
      i += 1;
      continue;
    }
    const pair = code >= 0xd800 && code <= 0xdbff && i + 1 < n && (nfc.charCodeAt(i + 1) & 0xfc00) === 0xdc00;
    const char = nfc.slice(i, i + (pair ? 2 : 1));
    if (!SPACE.test(char)) {
      // A character whose lower case is longer keeps its one index for every unit it gives.
      const lower = char.toLowerCase();
      if (length + lower.length + n - i > units.length) {
        const size = Math.max(units.length * 2, length + lower.length + n - i);
        const moreUnits = new Uint16Array(size);
        moreUnits.set(units);
        units = moreUnits;
        const moreMap = new Int32Array(size);
        moreMap.set(map);
        map = moreMap;
      }
      for (let k = 0; k < lower.length; k += 1) {
        units[length] = lower.charCodeAt(k);
        map[length++] = i;
      }
    }
    i += char.length;
  }
  return new Folded(nfc, null, unitsToString(units, length), map.subarray(0, length));
}

export function foldWithMap(text: string): FoldedText {
  const nfc = text.normalize('NFC');
  // The lower case of a whole text is that of each character on its own, but for the final sigma,
  // which a text holding one gets character by character, folded at once.
  if (nfc.includes('\u03a3')) return exactFold(nfc);
  return new Folded(nfc, nfc.toLowerCase(), null, null);
}

// A search folds one query for many texts: the last one is kept.
let lastQuery = '';
let lastFolded = '';

/** The query as the folded text reads it. */
export function foldQuery(query: string): string {
  if (query !== lastQuery) {
    lastFolded = foldWithMap(query).folded;
    lastQuery = query;
  }
  return lastFolded;
}

/** Writes the folded positions of the matches of a folded query, without overlap, at most `limit`,
 *  into `out`, and gives their number. The caller has checked that the needle is not empty and
 *  that the text may hold it; `out` has room for `limit`. */
export function foldedStarts(text: FoldedText, needle: string, limit: number, out: Int32Array): number {
  const folded = text.folded;
  let n = 0;
  let at = limit > 0 ? folded.indexOf(needle) : -1;
  while (at >= 0) {
    out[n++] = at;
    at = n < limit ? folded.indexOf(needle, at + needle.length) : -1;
  }
  return n;
}

/** The NFC range of a match of `length` folded units at folded position `at`: from its first
 *  character to the end of its last one. */
export function foldedRange(text: FoldedText, at: number, length: number): TextRange {
  const map = text.map;
  const last = map[at + length - 1]!;
  // A character outside the basic plane ends one unit further.
  return { start: map[at]!, end: last + (text.nfc.codePointAt(last)! > 0xffff ? 2 : 1) };
}

/** Matches of the query in the folded text, without overlap, at most `limit`, as ranges of the
 *  NFC text: from the first character of a match to the end of its last one. A query that folds to
 *  nothing finds nothing. */
export function foldedFind(text: FoldedText, query: string, limit = Infinity): TextRange[] {
  const needle = foldQuery(query);
  if (needle === '' || !text.mayHold(needle)) return [];
  // At most one match in each needle's length of the folded text.
  const starts = new Int32Array(Math.min(limit, Math.floor(text.folded.length / needle.length)));
  const count = foldedStarts(text, needle, starts.length, starts);
  return Array.from(starts.subarray(0, count), (at) => foldedRange(text, at, needle.length));
}
