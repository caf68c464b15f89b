// Writes the workbook of the spreadsheet reading benchmark: node make_workbooks.cjs <xlsx module
// folder> <output file>. 10,000 rows of 20 columns: every third column numbers, the others Korean
// texts of which one in seven repeats an earlier one; SheetJS's own writer, deflated, with shared
// strings.
'use strict';
const path = require('path');
const XLSX = require(path.resolve(process.argv[2]));

const words = ['학생은', '수업', '시간에', '적극적으로', '참여하며', '친구들과', '협력하여',
  '과제를', '해결함', '탐구', '보고서를', '작성하고', '발표하였다', '꾸준히'];
let seed = 7;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
const rows = [];
const earlier = [];
for (let r = 0; r < 10000; r += 1) {
  const row = [];
  for (let c = 0; c < 20; c += 1) {
    if (c % 3 === 2) {
      row.push((next() % 100000) / 100);
    } else if (earlier.length > 0 && next() % 7 === 0) {
      row.push(earlier[next() % earlier.length]);
    } else {
      let text = '';
      for (let w = 0; w < 4 + (next() % 8); w += 1) text += words[next() % words.length] + ' ';
      text += String(r * 20 + c);
      earlier.push(text);
      row.push(text);
    }
  }
  rows.push(row);
}
const book = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), '자료');
XLSX.writeFile(book, process.argv[3], { compression: true, bookSST: true });
