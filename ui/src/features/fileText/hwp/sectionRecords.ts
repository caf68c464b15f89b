// The text of one body-text section of an HWP 5 document. Format: a run of records, each a 32-bit
// little-endian header (tag bits 0-9, level bits 10-19, size bits 20-31; a size of 4095 is
// followed by a 32-bit size) and its body. Tag 77 opens a table, tag 72 (a list header) starts a
// cell of the innermost table at its level, tag 67 holds a paragraph's 16-bit characters, where
// controls take one unit or eight. A record cut by the end of the data ends the reading. Pure.
import { FlatText } from './tableText';

const TABLE = 77;
const LIST_HEADER = 72;
const PARA_TEXT = 67;

// Controls one unit wide; every other control below 32 takes eight units (16 bytes).
const NARROW = new Set([0, 10, 13, 24, 25, 26, 27, 28, 29, 30, 31]);

function paragraphText(body: Uint8Array): string {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
  const units = Math.floor(body.length / 2);
  let text = '';
  for (let i = 0; i < units;) {
    const unit = view.getUint16(i * 2, true);
    if (unit >= 32) {
      text += String.fromCharCode(unit);
      i += 1;
      continue;
    }
    if (unit === 10) text += '\n';
    else if (unit === 9) text += '\t';
    else if (unit === 30 || unit === 31) text += ' ';
    i += NARROW.has(unit) ? 1 : 8;
  }
  return text;
}

export function hwpSectionText(data: Uint8Array): string {
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const flat = new FlatText();
  for (let at = 0; at + 4 <= data.length;) {
    const header = view.getUint32(at, true);
    at += 4;
    const tag = header & 0x3ff;
    const level = (header >>> 10) & 0x3ff;
    let size = header >>> 20;
    if (size === 4095) {
      if (at + 4 > data.length) break;
      size = view.getUint32(at, true);
      at += 4;
    }
    if (at + size > data.length) break;
    const body = data.subarray(at, at + size);
    at += size;
    while ((flat.innermost?.level ?? -1) > level) flat.closeTable();
    const table = flat.innermost;
    if (tag === TABLE) flat.openTable(level);
    else if (tag === LIST_HEADER && table && level === table.level && size >= 12) {
      const row = body[10]! | (body[11]! << 8);
      if (row !== table.row) {
        flat.finishRow(table);
        table.row = row;
      }
      flat.addCell();
    } else if (tag === PARA_TEXT) {
      const inCell = table && level > table.level ? table : undefined;
      flat.addParagraph(paragraphText(body), inCell);
    }
  }
  return flat.finish();
}
