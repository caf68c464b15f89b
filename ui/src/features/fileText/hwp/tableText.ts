// The lines of a document with its tables flattened, as the section records and HWPML both build
// them: a finished row is one line of trimmed cells joined by " | " (a row of empty cells gives
// none); a closed table's rows, joined by " / ", go into the enclosing table's current cell, or
// become lines of their own outside tables. Pure.

export interface TableState {
  /** The record level of the table (HWPML tables have none: -1). */
  level: number;
  /** The row address of the cell being filled; -1 before the first. */
  row: number;
  cells: string[];
  rows: string[];
}

export class FlatText {
  readonly lines: string[] = [];
  readonly tables: TableState[] = [];

  get innermost(): TableState | undefined {
    return this.tables[this.tables.length - 1];
  }

  openTable(level: number): void {
    this.tables.push({ level, row: -1, cells: [], rows: [] });
  }

  finishRow(table: TableState): void {
    const cells = table.cells.map((cell) => cell.trim());
    if (cells.some((cell) => cell !== '')) table.rows.push(cells.join(' | '));
    table.cells = [];
  }

  closeTable(): void {
    const table = this.tables.pop();
    if (!table) return;
    this.finishRow(table);
    if (table.rows.length === 0) return;
    const outer = this.innermost;
    const last = outer ? outer.cells.length - 1 : -1;
    if (outer && last >= 0) {
      const joined = table.rows.join(' / ');
      const cell = outer.cells[last]!;
      outer.cells[last] = cell === '' ? joined : `${cell} / ${joined}`;
    } else this.lines.push(...table.rows);
  }

  /** Adds a cell to the innermost table's row. */
  addCell(): void {
    this.innermost?.cells.push('');
  }

  /** A finished paragraph: into the current cell of `table` when there is one, else a line. */
  addParagraph(text: string, table: TableState | undefined): void {
    const trimmed = text.replace(/\s+$/u, '');
    const last = table ? table.cells.length - 1 : -1;
    if (table && last >= 0) {
      const collapsed = trimmed.replace(/\s+/gu, ' ').trim();
      if (collapsed === '') return;
      const cell = table.cells[last]!;
      table.cells[last] = cell === '' ? collapsed : `${cell} ${collapsed}`;
    } else if (trimmed !== '') this.lines.push(trimmed);
  }

  /** Every table closed, the lines joined. */
  finish(): string {
    while (this.tables.length > 0) this.closeTable();
    return this.lines.join('\n');
  }
}
