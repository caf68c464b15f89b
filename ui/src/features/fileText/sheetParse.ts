// A workbook as text: every sheet in workbook order as "[시트: {name}]", a line feed and its rows
// as tab-separated values without blank rows; sheets joined by a blank line. SheetJS runs only
// inside the sheet worker (sheetWorker.ts): its objects never reach the page.
import { read, utils } from 'xlsx';

export function workbookText(bytes: Uint8Array): string {
  const book = read(bytes, { type: 'array', dense: true });
  return book.SheetNames.map((name) => {
    const sheet = book.Sheets[name];
    const rows = sheet ? utils.sheet_to_csv(sheet, { FS: '\t', blankrows: false }) : '';
    return `[시트: ${name}]\n${rows.replace(/\n+$/u, '')}`;
  }).join('\n\n');
}

export interface GridRow {
  /** The workbook's own row number (1-based). */
  n: number;
  cells: string[];
}

export interface GridSheet {
  name: string;
  rows: GridRow[];
  /** Non-blank rows were left out past the limit. */
  more: boolean;
}

export const GRID_ROWS = 2000;
export const GRID_COLUMNS = 60;

/** Every sheet as its formatted cells: at most 2,000 non-blank rows of at most 60 cells, each row
 *  with its number; plain strings only. */
export function workbookGrid(bytes: Uint8Array): GridSheet[] {
  const book = read(bytes, { type: 'array', dense: true });
  return book.SheetNames.map((name) => {
    const sheet = book.Sheets[name];
    const rows: GridRow[] = [];
    let more = false;
    const ref = sheet?.['!ref'];
    // Dense sheets keep their rows in `!data` (newer readers) or as the sheet's own indexes.
    type Line = Array<{ w?: string; v?: unknown } | undefined> | undefined;
    const data = (sheet?.['!data'] ?? sheet ?? []) as unknown as Record<number, Line>;
    if (ref) {
      const range = utils.decode_range(ref);
      const last = Math.min(range.e.c, range.s.c + GRID_COLUMNS - 1);
      for (let r = range.s.r; r <= range.e.r; r++) {
        const line = data[r];
        const cells: string[] = [];
        for (let c = range.s.c; c <= last; c++) {
          const cell = line?.[c];
          cells.push(cell?.w ?? (cell?.v === undefined || cell.v === null ? '' : String(cell.v)));
        }
        if (cells.every((cell) => cell === '')) continue;
        if (rows.length === GRID_ROWS) {
          more = true;
          break;
        }
        rows.push({ n: r + 1, cells });
      }
    }
    return { name, rows, more };
  });
}
