// The blank band searched in a worker, so that the page's thread encodes the picture meanwhile
// (the web view encodes a canvas on the page's thread): the prepared picture goes to the worker
// as a bitmap, which draws the analysed copy and searches it. One worker serves every search and
// ends after a minute without one (or, started ahead, without its first). When no worker can run
// (none in this web view, it failed to start, or it has no drawing surface of its own) the search
// fails and the caller searches on its own thread.
import type { Band } from './blankBand';
import type { BandAnswer, BandRequest } from './bandWorker';

const IDLE_MS = 60_000;

interface Waiting {
  resolve: (band: Band | null) => void;
  reject: (error: Error) => void;
}

let worker: Worker | null = null;
let broken = typeof Worker === 'undefined' || typeof createImageBitmap === 'undefined';
let next = 0;
let idle: ReturnType<typeof setTimeout> | undefined;
const waiting = new Map<number, Waiting>();

function end(): void {
  clearTimeout(idle);
  worker?.terminate();
  worker = null;
}

function failAll(error: Error): void {
  const left = [...waiting.values()];
  waiting.clear();
  for (const asked of left) asked.reject(error);
}

function started(): Worker | null {
  if (worker || broken) return worker;
  try {
    worker = new Worker(new URL('./bandWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    broken = true;
    return null;
  }
  idle = setTimeout(end, IDLE_MS);
  worker.onmessage = (event: MessageEvent<BandAnswer>) => {
    const answer = event.data;
    const asked = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (waiting.size === 0) idle = setTimeout(end, IDLE_MS);
    if (!asked) return;
    if ('error' in answer) {
      // A worker without a drawing surface of its own cannot serve any search.
      broken = true;
      asked.reject(new Error(answer.error));
    } else asked.resolve(answer.band);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    broken = true;
    end();
    failAll(new Error('the band worker failed'));
  };
  return worker;
}

/** Whether a band search can go to the worker (started now when it is not running). */
export const bandWorkerReady = () => started() !== null;

/**
 * The blank band of the picture's analysed copy (`width` × `height`), searched in the worker; the
 * bitmap is handed over (and closed there).
 */
export function searchBandIn(picture: ImageBitmap, width: number, height: number): Promise<Band | null> {
  const running = started();
  if (!running) {
    picture.close();
    return Promise.reject(new Error('no band worker'));
  }
  clearTimeout(idle);
  const id = next++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    const request: BandRequest = { id, picture, width, height };
    running.postMessage(request, [picture]);
  });
}
