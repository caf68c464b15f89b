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
const CHUNK = 4096;

function unitsToString(units: Uint16Array, length: number): string {
  let out = '';
  for (let at = 0; at < length; at += CHUNK) {
    out += String.fromCharCode(...units.subarray(at, Math.min(length, at + CHUNK)));
  }
  return out;
}

export function foldWithMap(text: string): FoldedText {
  const nfc = text.normalize('NFC');
  const n = nfc.length;
  let units = new Uint16Array(n + 8);
  let map = new Int32Array(n + 8);
  let length = 0;
  const grow = (need: number) => {
    if (length + need <= units.length) return;
    const size = Math.max(units.length * 2, length + need);
    const more = new Uint16Array(size);
    more.set(units);
    units = more;
    const moreMap = new Int32Array(size);
    moreMap.set(map);
    map = moreMap;
  };
  for (let i = 0; i < n;) {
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
      grow(lower.length + n - i);
      for (let k = 0; k < lower.length; k += 1) {
        units[length] = lower.charCodeAt(k);
        map[length++] = i;
      }
    }
    i += char.length;
  }
  return { nfc, folded: unitsToString(units, length), map: map.subarray(0, length) };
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
