// Text folding for finding words regardless of spacing and case: the text in NFC, every white-space
// character dropped and every other character lower-cased, with the index of the character each
// folded unit came from, so a match in the folded text maps back onto the original characters.
// Positions index the NFC text in UTF-16 code units.

export interface FoldedText {
  /** The text in NFC; positions of matches index this text. */
  nfc: string;
  /** The NFC text without white space, lower-cased. */
  folded: string;
  /** For each unit of `folded`, the index in `nfc` of the character it came from. */
  map: Int32Array;
}

export interface TextRange {
  start: number;
  end: number;
}

const SPACE = /^\s$/u;
// A lone surrogate turns into U+FFFD here: one unit for one, so the map stays in step.
const UTF16 = new TextDecoder('utf-16le');

function unitsToString(units: Uint16Array, length: number): string {
  return UTF16.decode(units.subarray(0, length));
}

// The fold with its map, one character at a time.
function exactFold(nfc: string): FoldedText {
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
  return { nfc, folded: unitsToString(units, length), map: map.subarray(0, length) };
}

const SPACES = /\s+/gu;

export function foldWithMap(text: string): FoldedText {
  const nfc = text.normalize('NFC');
  // The lower case of a whole text is that of each character on its own, but for the final sigma;
  // so the folded text comes from the engine at once and the map only once a match needs it.
  if (nfc.includes('\u03a3')) return exactFold(nfc);
  const folded = nfc.toLowerCase().replace(SPACES, '');
  let map: Int32Array | null = null;
  return {
    nfc,
    folded,
    get map() {
      map ??= exactFold(nfc).map;
      return map;
    },
  };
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

// The end of the character that starts at `index`: a character outside the basic plane is two units.
function charEnd(nfc: string, index: number): number {
  const code = nfc.codePointAt(index) ?? 0;
  return index + (code > 0xffff ? 2 : 1);
}

/** Matches of the query in the folded text, without overlap, at most `limit`, as ranges of the
 *  NFC text: from the first character of a match to the end of its last one. A query that folds to
 *  nothing finds nothing. */
export function foldedFind(text: FoldedText, query: string, limit = Infinity): TextRange[] {
  const needle = foldQuery(query);
  const found: TextRange[] = [];
  if (needle === '') return found;
  let from = 0;
  while (found.length < limit) {
    const at = text.folded.indexOf(needle, from);
    if (at < 0) break;
    const last = at + needle.length - 1;
    found.push({ start: text.map[at]!, end: charEnd(text.nfc, text.map[last]!) });
    from = at + needle.length;
  }
  return found;
}
