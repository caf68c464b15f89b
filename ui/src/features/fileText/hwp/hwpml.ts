// The text of an HWPML document (the XML form of HWP). Format: between <BODY …> and </BODY>,
// paragraphs (P) hold character runs (CHAR) with TAB and LINEBREAK marks, and tables (TABLE) hold
// rows (ROW) of cells (CELL). Only tags named in capital letters count; text counts only inside
// CHAR. Pure.
import { FlatText } from './tableText';

const TOKEN = /<[^>]*>|[^<]+/gu;
const TAG = /^<\s*(\/?)\s*([A-Za-z][\w.:-]*)[^>]*?(\/?)\s*>$/u;
const CAPITALS = /^[A-Z][A-Z0-9]*$/u;

const NAMED: Record<string, string> = { lt: '<', gt: '>', quot: '"', apos: "'" };

// A reference to no valid code point (zero, a surrogate, past U+10FFFF) stays as written.
function codePoint(written: string, value: number): string {
  if (!Number.isFinite(value) || value <= 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return written;
  return String.fromCodePoint(value);
}

export function decodeEntities(text: string): string {
  return text
    .replace(/&(lt|gt|quot|apos);/gu, (_, name: string) => NAMED[name]!)
    .replace(/&#[xX]([0-9a-fA-F]+);/gu, (written, hex: string) => codePoint(written, parseInt(hex, 16)))
    .replace(/&#([0-9]+);/gu, (written, dec: string) => codePoint(written, parseInt(dec, 10)))
    .replace(/&amp;/gu, '&');
}

function bodyOf(text: string): string {
  const start = text.indexOf('<BODY');
  if (start < 0) return text;
  const end = text.lastIndexOf('</BODY>');
  return end > start ? text.slice(start, end) : text.slice(start);
}

export function readHwpml(text: string): string {
  const flat = new FlatText();
  let depth = 0;
  let paragraph = '';
  for (const [token] of bodyOf(text).matchAll(TOKEN)) {
    if (!token.startsWith('<')) {
      if (depth > 0) paragraph += decodeEntities(token);
      continue;
    }
    const tag = TAG.exec(token);
    if (!tag || !CAPITALS.test(tag[2]!)) continue;
    const closing = tag[1] === '/';
    const selfClosing = tag[3] === '/';
    switch (tag[2]) {
      case 'CHAR':
        if (!selfClosing) depth = closing ? Math.max(0, depth - 1) : depth + 1;
        break;
      case 'TAB':
        if (!closing) paragraph += '\t';
        break;
      case 'LINEBREAK':
        if (!closing) paragraph += ' ';
        break;
      case 'TABLE':
        if (!closing) flat.openTable(-1);
        else flat.closeTable();
        break;
      case 'ROW': {
        const table = flat.innermost;
        if (table) flat.finishRow(table);
        break;
      }
      case 'CELL':
        if (!closing) flat.addCell();
        break;
      case 'P':
        if (closing) {
          flat.addParagraph(paragraph, flat.innermost);
          paragraph = '';
        }
        break;
    }
  }
  return flat.finish();
}
