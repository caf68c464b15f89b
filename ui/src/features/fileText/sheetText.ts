// Spreadsheets are parsed in a dedicated worker started for this read alone: the bytes are handed
// over (the buffer transferred) and only the finished text comes back. A worker that has not
// answered after 120 s is ended and the read fails, so one hung parse never stalls the files
// added after it; an abort ends the worker at once.
import type { GridSheet } from './sheetParse';
import type { SheetAnswer, SheetRequest } from './sheetWorker';

export const SHEET_TIMEOUT_MS = 120_000;

export const sheetText = (bytes: Uint8Array, signal?: AbortSignal) =>
  askSheetWorker(bytes, false, signal).then((answer) => (answer as { text: string }).text);

/** Every sheet as rows of formatted cells, for the viewer. */
export const sheetGrid = (bytes: Uint8Array, signal?: AbortSignal) =>
  askSheetWorker(bytes, true, signal).then((answer) => (answer as { grid: GridSheet[] }).grid);

function askSheetWorker(bytes: Uint8Array, grid: boolean, signal?: AbortSignal): Promise<SheetAnswer> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./sheetWorker.ts', import.meta.url), { type: 'module' });
    const end = (settle: () => void) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.terminate();
      settle();
    };
    const onAbort = () => end(() => reject(new DOMException('stopped', 'AbortError')));
    const timer = setTimeout(() => end(() => reject(new Error('sheet worker timed out'))), SHEET_TIMEOUT_MS);
    signal?.addEventListener('abort', onAbort);
    worker.onmessage = (event: MessageEvent<SheetAnswer>) => {
      const answer = event.data;
      end(() => ('error' in answer ? reject(new Error(answer.error)) : resolve(answer)));
    };
    worker.onerror = (event) => end(() => reject(new Error(event.message || 'sheet worker failed')));
    const copy = bytes.slice().buffer;
    const request: SheetRequest = grid ? { grid: copy } : copy;
    worker.postMessage(request, [copy]);
  });
}
