// The search over the documents: each folded once (kept while its text stays the same), the query
// folded the same way, at most 3 hits per document and 150 in all, each with a snippet of the text
// around it, cut when it is first read.
import { foldedRange, foldedStarts, foldQuery, foldWithMap, type FoldedText, type TextRange } from '../../lib/textFold';
import type { SearchDoc } from './searchIndex';

export const HITS_PER_DOC = 3;
export const HITS_IN_ALL = 150;
export const SNIPPET_SIDE = 36;

export interface IndexedDoc {
  doc: SearchDoc;
  fold: FoldedText;
}

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

export interface SearchHit extends Snippet {
  doc: SearchDoc;
  hit: TextRange;
}

// `count` code points back from `index` (a surrogate pair is never split).
function back(text: string, index: number, count: number): number {
  let at = index;
  for (let n = 0; n < count && at > 0; n += 1) {
    at -= 1;
    if (at > 0 && (text.charCodeAt(at) & 0xfc00) === 0xdc00 && (text.charCodeAt(at - 1) & 0xfc00) === 0xd800) at -= 1;
  }
  return at;
}

function forward(text: string, index: number, count: number): number {
  let at = index;
  for (let n = 0; n < count && at < text.length; n += 1) {
    const code = text.charCodeAt(at);
    at += (code & 0xfc00) === 0xd800 && (text.charCodeAt(at + 1) & 0xfc00) === 0xdc00 ? 2 : 1;
  }
  return at;
}

const SPACES = /\s+/gu;
// White space other than a lone space: only then has a part anything to collapse.
const TO_COLLAPSE = /[^\S ]|\s\s/u;
// Each run of white space as one space.
const collapse = (part: string) => (TO_COLLAPSE.test(part) ? part.replace(SPACES, ' ') : part);

/** The text around a range: `side` characters each way, white space runs as one space, no blanks
 *  at the outer ends, "…" where the text goes on. */
export function snippet(text: string, range: TextRange, side = SNIPPET_SIDE): Snippet {
  const from = back(text, range.start, side);
  const to = forward(text, range.end, side);
  return {
    before: (from > 0 ? '…' : '') + collapse(text.slice(from, range.start)).trimStart(),
    match: collapse(text.slice(range.start, range.end)),
    after: collapse(text.slice(range.end, to)).trimEnd() + (to < text.length ? '…' : ''),
  };
}

// A search keeps only where each hit lies in the folded text; its place in the text and its snippet
// are made when first read, for the hits the list draws.
interface HitView extends Snippet {
  hit: TextRange;
}

class FoundHit implements SearchHit {
  readonly doc: SearchDoc;
  readonly #fold: FoldedText;
  readonly #at: number;
  readonly #length: number;
  #view: HitView | null = null;

  constructor(doc: SearchDoc, fold: FoldedText, at: number, length: number) {
    this.doc = doc;
    this.#fold = fold;
    this.#at = at;
    this.#length = length;
  }

  #made(): HitView {
    if (this.#view === null) {
      const hit = foldedRange(this.#fold, this.#at, this.#length);
      this.#view = { hit, ...snippet(this.#fold.nfc, hit) };
    }
    return this.#view;
  }

  get hit() {
    return this.#made().hit;
  }

  get before() {
    return this.#made().before;
  }

  get match() {
    return this.#made().match;
  }

  get after() {
    return this.#made().after;
  }
}

/** The documents with their folded texts; a document whose text did not change keeps its fold. */
export function indexDocuments(docs: readonly SearchDoc[], before: ReadonlyMap<string, IndexedDoc>): IndexedDoc[] {
  return docs.map((doc) => {
    const kept = before.get(doc.id);
    return kept && kept.doc.text === doc.text ? { doc, fold: kept.fold } : { doc, fold: foldWithMap(doc.text) };
  });
}

const starts = new Int32Array(HITS_PER_DOC);

export function searchHits(index: readonly IndexedDoc[], query: string): SearchHit[] {
  const hits: SearchHit[] = [];
  const needle = foldQuery(query);
  if (needle === '') return hits;
  for (const { doc, fold } of index) {
    const left = HITS_IN_ALL - hits.length;
    if (left <= 0) break;
    if (!fold.mayHold(needle)) continue;
    const count = foldedStarts(fold, needle, Math.min(HITS_PER_DOC, left), starts);
    for (let i = 0; i < count; i += 1) hits.push(new FoundHit(doc, fold, starts[i]!, needle.length));
  }
  return hits;
}
