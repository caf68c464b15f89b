// Find marks over the page's text: two named highlight sets, "vfind" for every match and
// "vfind-on" for the current one. A web view without named highlights marks nothing (the counter
// and moving still work). Also the text of a shown element and its matches as DOM ranges.
import type { Match } from './findMatches';

const registry = (): HighlightRegistry | null =>
  typeof CSS !== 'undefined' && 'highlights' in CSS && typeof Highlight !== 'undefined' ? CSS.highlights : null;

export function showMarks(all: readonly Range[], current: Range | null): void {
  const highlights = registry();
  if (!highlights) return;
  highlights.set('vfind', new Highlight(...all));
  highlights.set('vfind-on', current ? new Highlight(current) : new Highlight());
}

export function clearMarks(): void {
  const highlights = registry();
  highlights?.delete('vfind');
  highlights?.delete('vfind-on');
}

interface TextPiece {
  node: Text;
  start: number;
}

/** Every text node under `root` in document order, with where each starts in their join. */
export function shownText(root: Element): { text: string; pieces: TextPiece[] } {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const pieces: TextPiece[] = [];
  let text = '';
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    pieces.push({ node: node as Text, start: text.length });
    text += (node as Text).data;
  }
  return { text, pieces };
}

function pointAt(pieces: readonly TextPiece[], offset: number, end: boolean): [Text, number] | null {
  for (let i = 0; i < pieces.length; i++) {
    const piece = pieces[i]!;
    const length = piece.node.data.length;
    const inside = end ? offset <= piece.start + length : offset < piece.start + length;
    if (offset >= piece.start && inside) return [piece.node, offset - piece.start];
  }
  return null;
}

/** A match over joined text pieces as one DOM range. */
export function rangeOf(pieces: readonly TextPiece[], match: Match): Range | null {
  const from = pointAt(pieces, match.start, false);
  const to = pointAt(pieces, match.end, true);
  if (!from || !to) return null;
  const range = document.createRange();
  range.setStart(from[0], from[1]);
  range.setEnd(to[0], to[1]);
  return range;
}

/** Scrolls the element holding a range to the centre of its scroller. */
export function centreRange(range: Range | null): void {
  const holder = range?.startContainer.parentElement;
  holder?.scrollIntoView({ block: 'center', inline: 'nearest' });
}
