// The sheet worker: one workbook's bytes in, its text (or, asked for a grid, its sheets as rows of
// formatted cells) or the parser's failure text out, as plain strings. Started for one read and
// ended after it.
import { workbookGrid, workbookText, type GridSheet } from './sheetParse';

export type SheetAnswer = { text: string } | { grid: GridSheet[] } | { error: string };
export type SheetRequest = ArrayBuffer | { grid: ArrayBuffer };

self.onmessage = (event: MessageEvent<SheetRequest>) => {
  let answer: SheetAnswer;
  try {
    const request = event.data;
    answer =
      request instanceof ArrayBuffer
        ? { text: workbookText(new Uint8Array(request)) }
        : { grid: workbookGrid(new Uint8Array(request.grid)) };
  } catch (error) {
    answer = { error: error instanceof Error ? error.message : String(error) };
  }
  self.postMessage(answer);
};
