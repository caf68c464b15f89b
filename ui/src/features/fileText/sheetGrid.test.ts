import { describe, expect, it } from 'vitest';
import { utils, write } from 'xlsx';
import { GRID_COLUMNS, GRID_ROWS, workbookGrid } from './sheetParse';

function book(sheets: Record<string, unknown[][]>): Uint8Array {
  const workbook = utils.book_new();
  for (const [name, rows] of Object.entries(sheets)) utils.book_append_sheet(workbook, utils.aoa_to_sheet(rows), name);
  return new Uint8Array(write(workbook, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer);
}

describe('workbook grid', () => {
  it('keeps the row numbers, leaves blank rows out and formats cells', () => {
    const [sheet, second] = workbookGrid(book({ 명렬표: [['번호', '이름'], [], [1, '가람'], [2, null]], 둘: [['x']] }));
    expect(sheet).toEqual({
      name: '명렬표',
      more: false,
      rows: [
        { n: 1, cells: ['번호', '이름'] },
        { n: 3, cells: ['1', '가람'] },
        { n: 4, cells: ['2', ''] },
      ],
    });
    expect(second?.name).toBe('둘');
  });

  it('stops at 2,000 rows and 60 columns', () => {
    const rows = Array.from({ length: GRID_ROWS + 100 }, (_, i) => [i + 1]);
    const [tall] = workbookGrid(book({ 긴: rows }));
    expect(tall?.rows).toHaveLength(GRID_ROWS);
    expect(tall?.more).toBe(true);
    const [wide] = workbookGrid(book({ 넓은: [Array.from({ length: 70 }, (_, i) => i)] }));
    expect(wide?.rows[0]?.cells).toHaveLength(GRID_COLUMNS);
    const [exact] = workbookGrid(book({ 딱: Array.from({ length: GRID_ROWS }, () => ['a']) }));
    expect(exact?.more).toBe(false);
  });
});
