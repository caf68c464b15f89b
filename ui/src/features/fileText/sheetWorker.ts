// The sheet worker: one workbook's bytes in, its text (or the parser's failure text) out, as plain
// strings. Started for one read and ended after it.
import { workbookText } from './sheetParse';

export type SheetAnswer = { text: string } | { error: string };

self.onmessage = (event: MessageEvent<ArrayBuffer>) => {
  let answer: SheetAnswer;
  try {
    answer = { text: workbookText(new Uint8Array(event.data)) };
  } catch (error) {
    answer = { error: error instanceof Error ? error.message : String(error) };
  }
  self.postMessage(answer);
};
