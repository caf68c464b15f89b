// Writes the SheetJS workbooks of the spreadsheet tests: node make_sheetjs_workbooks.cjs <xlsx
// module folder> <output folder>. The same arrays, stored and deflated, with and without shared
// strings; the C++ tests compare what they read with these arrays.
'use strict';
const path = require('path');
const XLSX = require(path.resolve(process.argv[2]));
const out = process.argv[3];

const rows = [
  ['이름', '점수', '통과'],
  ['가나', 12.5, true],
  ['줄\n바꿈 & <x>', 3, false],
  ['합친 칸', '', 7],
];

const book = XLSX.utils.book_new();
const sheet = XLSX.utils.aoa_to_sheet(rows);
sheet['!merges'] = [XLSX.utils.decode_range('A4:B4')];
XLSX.utils.book_append_sheet(book, sheet, '학생 명단');
XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['x']]), 'Second');

XLSX.writeFile(book, path.join(out, 'stored.xlsx'), { compression: false, bookSST: false });
XLSX.writeFile(book, path.join(out, 'deflated_sst.xlsx'), { compression: true, bookSST: true });
