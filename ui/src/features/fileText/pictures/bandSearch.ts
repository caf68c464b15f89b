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

// Ends the worker; a search still waiting fails (and is made on the page's thread).
function end(): void {
  clearTimeout(idle);
  worker?.terminate();
  worker = null;
  const left = [...waiting.values()];
  waiting.clear();
  for (const asked of left) asked.reject(new Error('the band worker ended'));
}

function endWhenIdle(): void {
  clearTimeout(idle);
  idle = setTimeout(end, IDLE_MS);
}

function started(): Worker | null {
  if (broken) return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL('./bandWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    broken = true;
    return null;
  }
  endWhenIdle();
  worker.onmessage = (event: MessageEvent<BandAnswer>) => {
    const answer = event.data;
    const asked = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (waiting.size === 0) endWhenIdle();
    if (!asked) return;
    if ('error' in answer) {
      // A worker without a drawing surface of its own cannot serve any search.
      broken = true;
      end();
      asked.reject(new Error(answer.error));
    } else asked.resolve(answer.band);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    broken = true;
    end();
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
