// How a PDF's text is put together from pdf.js's text items, and when a PDF is taken for scanned
// paper: fewer than 30 visible characters a page once the "[{n}쪽]" headers and all white space
// are left out. Pure.

export interface TextPiece {
  str?: string;
  hasEOL?: boolean;
}

/** A page's items joined with nothing between them, a line feed after an item that ends a line. */
export function pageText(items: readonly TextPiece[]): string {
  let text = '';
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    text += item.str;
    if (item.hasEOL) text += '\n';
  }
  return text;
}

/** The pages' texts under their headers, joined by a blank line. */
export function joinPages(texts: readonly string[]): string {
  return texts.map((text, i) => `[${i + 1}쪽]\n${text}`).join('\n\n');
}

export const SCAN_CHARACTERS_PER_PAGE = 30;

export function looksScanned(text: string, pages: number): boolean {
  const visible = text.replace(/\[\d+쪽\]/gu, '').replace(/\s/gu, '');
  return [...visible].length < SCAN_CHARACTERS_PER_PAGE * pages;
}
