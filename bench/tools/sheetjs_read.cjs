// SheetJS's side of the spreadsheet reading benchmark: node sheetjs_read.cjs <xlsx module folder>
// <workbook>. Reads the bytes with XLSX.read and every cell's text of the first sheet, three
// times, and prints the fastest run in milliseconds.
'use strict';
const fs = require('fs');
const path = require('path');
const XLSX = require(path.resolve(process.argv[2]));

const bytes = fs.readFileSync(process.argv[3]);
let best = Infinity;
for (let run = 0; run < 3; run += 1) {
  const start = process.hrtime.bigint();
  const book = XLSX.read(bytes, { type: 'buffer' });
  const rows = XLSX.utils.sheet_to_json(book.Sheets[book.SheetNames[0]], { header: 1, raw: false });
  let chars = 0;
  for (const row of rows) for (const cell of row) chars += cell === undefined ? 0 : String(cell).length;
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (chars === 0) throw new Error('no text read');
  best = Math.min(best, ms);
}
console.log(best.toFixed(1));
