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
