// The viewer's find: the search text trimmed and lower-cased (Korean locale), the shown text
// lower-cased character by character with a map back to the original, and every occurrence
// counted, overlapping ones included (the next search starts one character after the start of
// the previous match), up to 5,000. Lower-casing one character at a time keeps every match in
// place when a character's lower case is longer than itself. Pure.

export const FIND_LIMIT = 5000;

export interface Match {
  start: number;
  end: number;
}

export interface PageMatch extends Match {
  /** 1-based page. */
  page: number;
}

/** The lower-cased text and, for each of its code units, the original start and end. */
export function lowerWithMap(text: string): { lower: string; starts: number[]; ends: number[] } {
  let lower = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let i = 0;
  for (const char of text) {
    const low = char.toLocaleLowerCase('ko');
    lower += low;
    for (let k = 0; k < low.length; k++) {
      starts.push(i);
      ends.push(i + char.length);
    }
    i += char.length;
  }
  return { lower, starts, ends };
}

export const findQuery = (typed: string) => typed.trim().toLocaleLowerCase('ko');

export function findMatches(text: string, typed: string, limit = FIND_LIMIT): Match[] {
  const query = findQuery(typed);
  if (query === '' || limit <= 0) return [];
  const { lower, starts, ends } = lowerWithMap(text);
  const found: Match[] = [];
  let at = lower.indexOf(query);
  while (at >= 0 && found.length < limit) {
    found.push({ start: starts[at]!, end: ends[at + query.length - 1]! });
    at = lower.indexOf(query, at + 1);
  }
  return found;
}

/** Matches page by page (a match never spans two pages), in page order, up to the limit. */
export function findInPages(pages: readonly string[], typed: string, limit = FIND_LIMIT): PageMatch[] {
  const found: PageMatch[] = [];
  for (let p = 0; p < pages.length && found.length < limit; p++) {
    for (const match of findMatches(pages[p]!, typed, limit - found.length)) found.push({ ...match, page: p + 1 });
  }
  return found;
}

/** The match after (+1) or before (-1) `current`, wrapping around. */
export const moveMatch = (current: number, count: number, direction: 1 | -1) =>
  count === 0 ? 0 : (current + direction + count) % count;

/** The counter: "{k} / {n}", "없음", or nothing while the text is blank. */
export function findCounter(typed: string, current: number, count: number): string {
  if (findQuery(typed) === '') return '';
  return count === 0 ? '없음' : `${current + 1} / ${count}`;
}
