// The blank band searched in a worker, so that the page's thread encodes the picture meanwhile
// (the web view encodes a canvas on the page's thread). One worker serves every search and ends
// after a minute without one. A copy of the pixels goes to the worker; when no worker can run
// (none in this web view, or it failed to start) the band is searched here instead.
import { blankBand, type Band } from './blankBand';
import type { BandAnswer, BandRequest } from './bandWorker';

const IDLE_MS = 60_000;

interface Waiting {
  resolve: (band: Band | null) => void;
  reject: (error: Error) => void;
  here: () => Band | null;
}

let worker: Worker | null = null;
let broken = typeof Worker === 'undefined';
let next = 0;
let idle: ReturnType<typeof setTimeout> | undefined;
const waiting = new Map<number, Waiting>();

function end(): void {
  clearTimeout(idle);
  worker?.terminate();
  worker = null;
}

function started(): Worker | null {
  if (worker || broken) return worker;
  try {
    worker = new Worker(new URL('./bandWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    broken = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<BandAnswer>) => {
    const answer = event.data;
    const asked = waiting.get(answer.id);
    waiting.delete(answer.id);
    if (waiting.size === 0) idle = setTimeout(end, IDLE_MS);
    if (!asked) return;
    if ('error' in answer) asked.reject(new Error(answer.error));
    else asked.resolve(answer.band);
  };
  // A worker that cannot run leaves its searches to the page's thread, now and from then on.
  worker.onerror = (event) => {
    event.preventDefault();
    broken = true;
    end();
    const left = [...waiting.values()];
    waiting.clear();
    for (const asked of left) {
      try {
        asked.resolve(asked.here());
      } catch (error) {
        asked.reject(error instanceof Error ? error : new Error(String(error)));
      }
    }
  };
  return worker;
}

/** The blank band of an RGBA picture, searched off the page's thread when a worker can run. */
export function searchBand(pixels: Uint8ClampedArray, width: number, height: number): Promise<Band | null> {
  const here = () => blankBand(pixels, width, height);
  const running = started();
  if (!running) return Promise.resolve().then(here);
  clearTimeout(idle);
  const id = next++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject, here });
    const request: BandRequest = { id, pixels, width, height };
    running.postMessage(request);
  });
}
