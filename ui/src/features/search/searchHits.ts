// The search over the documents: each folded once (kept while its text stays the same), the query
// folded the same way, at most 3 hits per document and 150 in all, each with a snippet of the text
// around it.
import { foldWithMap, foldedFind, foldQuery, type FoldedText, type TextRange } from '../../lib/textFold';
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
const ANY_SPACE = /\s/u;
const collapse = (part: string) => (ANY_SPACE.test(part) ? part.replace(SPACES, ' ') : part);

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

/** The documents with their folded texts; a document whose text did not change keeps its fold. */
export function indexDocuments(docs: readonly SearchDoc[], before: ReadonlyMap<string, IndexedDoc>): IndexedDoc[] {
  return docs.map((doc) => {
    const kept = before.get(doc.id);
    return kept && kept.doc.text === doc.text ? { doc, fold: kept.fold } : { doc, fold: foldWithMap(doc.text) };
  });
}

export function searchHits(index: readonly IndexedDoc[], query: string): SearchHit[] {
  const hits: SearchHit[] = [];
  if (foldQuery(query) === '') return hits;
  for (const { doc, fold } of index) {
    const left = HITS_IN_ALL - hits.length;
    if (left <= 0) break;
    for (const range of foldedFind(fold, query, Math.min(HITS_PER_DOC, left))) {
      hits.push({ doc, hit: range, ...snippet(fold.nfc, range) });
    }
  }
  return hits;
}
