// Writes the SheetJS twins of the NEIS form tests: node make_sheetjs_neis.cjs <xlsx module folder>
// <forms.json> <output folder>. forms.json lists {file, sheet, rows, merges}: the cell texts of
// each form as the C++ fixtures make it; each becomes <file> written by SheetJS with stored
// entries (its DOS dates are 1980-00-00) and inline texts.
'use strict';
const fs = require('fs');
const path = require('path');
const XLSX = require(path.resolve(process.argv[2]));

const forms = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
for (const form of forms) {
  const book = XLSX.utils.book_new();
  const sheet = XLSX.utils.aoa_to_sheet(form.rows);
  sheet['!merges'] = form.merges.map((range) => XLSX.utils.decode_range(range));
  XLSX.utils.book_append_sheet(book, sheet, form.sheet);
  XLSX.writeFile(book, path.join(process.argv[4], form.file), { compression: false, bookSST: false });
}
