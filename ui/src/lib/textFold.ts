// Text folding for search: the text normalised to NFC, every white-space character dropped and
// every other character lower-cased, with the index in the NFC text of the character each folded
// unit came from. Matches are found in the folded text without overlap and map back to the NFC
// text from the first character's start to the last character's end. Pure.

export interface Folded {
  /** The NFC text the indexes refer to. */
  text: string;
  folded: string;
  /** For each folded unit, the start of its original character in `text`. */
  map: number[];
}

const SPACE = /^\s$/u;

export function foldWithMap(source: string): Folded {
  const text = source.normalize('NFC');
  let folded = '';
  const map: number[] = [];
  let i = 0;
  for (const char of text) {
    if (!SPACE.test(char)) {
      const low = char.toLowerCase();
      folded += low;
      for (let k = 0; k < low.length; k++) map.push(i);
    }
    i += char.length;
  }
  return { text, folded, map };
}

/** Matches of `query` in `source` (positions in its NFC text), without overlap, up to `limit`. */
export function foldedFind(
  source: string | Folded,
  query: string,
  limit = Infinity,
): Array<{ start: number; end: number }> {
  const target = typeof source === 'string' ? foldWithMap(source) : source;
  const needle = foldWithMap(query).folded;
  const found: Array<{ start: number; end: number }> = [];
  if (needle === '') return found;
  let at = target.folded.indexOf(needle);
  while (at >= 0 && found.length < limit) {
    const last = target.map[at + needle.length - 1]!;
    const lastChar = String.fromCodePoint(target.text.codePointAt(last)!);
    found.push({ start: target.map[at]!, end: last + lastChar.length });
    at = target.folded.indexOf(needle, at + needle.length);
  }
  return found;
}
