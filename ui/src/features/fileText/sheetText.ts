// Spreadsheets are parsed in a dedicated worker started for this read alone: the bytes are handed
// over (the buffer transferred) and only the finished text comes back. A worker that has not
// answered after 120 s is ended and the read fails, so one hung parse never stalls the files
// added after it; an abort ends the worker at once.
import type { SheetAnswer } from './sheetWorker';

export const SHEET_TIMEOUT_MS = 120_000;

export function sheetText(bytes: Uint8Array, signal?: AbortSignal): Promise<string> {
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
      end(() => ('text' in answer ? resolve(answer.text) : reject(new Error(answer.error))));
    };
    worker.onerror = (event) => end(() => reject(new Error(event.message || 'sheet worker failed')));
    const copy = bytes.slice().buffer;
    worker.postMessage(copy, [copy]);
  });
}
