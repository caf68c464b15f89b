// Loading pdf.js for the page, once: the stream iterator the library's text reading needs (the
// desktop window's web view lacks it), the library's own module worker emitted among the page's
// files, and the addresses of the data folders the build copies beside the page (character maps,
// standard fonts, WebAssembly decoders, colour profiles). Those addresses are absolute: the
// worker would resolve relative ones against its own script. A worker may be started ahead of the
// document that will use it, so that opening a file the teacher is about to open does not wait for
// the library and its worker to load.
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

type PdfJs = typeof import('pdfjs-dist');

/** Gives a stream prototype an async iterator over getReader() when it has none; true when added. */
export function installStreamIterator(proto: object = ReadableStream.prototype): boolean {
  if (Symbol.asyncIterator in proto) return false;
  Object.defineProperty(proto, Symbol.asyncIterator, {
    configurable: true,
    writable: true,
    value: async function* iterate(this: ReadableStream<unknown>) {
      const reader = this.getReader();
      let finished = false;
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) {
            finished = true;
            return;
          }
          yield value;
        }
      } finally {
        if (!finished) await reader.cancel().catch(() => undefined);
        reader.releaseLock();
      }
    },
  });
  return true;
}

const pageAddress = (folder: string) => new URL(`pdfjs/${folder}/`, document.baseURI).href;

export const pdfDataAddresses = () => ({
  cMapUrl: pageAddress('cmaps'),
  cMapPacked: true,
  standardFontDataUrl: pageAddress('standard_fonts'),
  wasmUrl: pageAddress('wasm'),
  iccUrl: pageAddress('iccs'),
});

let loaded: Promise<PdfJs> | null = null;

export function loadPdfJs(): Promise<PdfJs> {
  loaded ??= (async () => {
    installStreamIterator();
    const pdfjs = await import('pdfjs-dist');
    pdfjs.GlobalWorkerOptions.workerSrc = new URL(workerUrl, document.baseURI).href;
    return pdfjs;
  })();
  return loaded;
}

type PdfWorker = InstanceType<PdfJs['PDFWorker']>;

let ahead: Promise<PdfWorker> | null = null;

/** Loads pdf.js and starts one worker ahead, unless one already waits or is starting. */
export function startWorkerAhead(): Promise<void> {
  const starting = (ahead ??= loadPdfJs().then((pdfjs) => new pdfjs.PDFWorker({ verbosity: 0 })));
  starting.catch(() => {
    if (ahead === starting) ahead = null;
  });
  return starting.then(() => undefined);
}

/** The worker started ahead (once started), from now on the caller's to destroy; null when none. */
export async function takeWorkerAhead(): Promise<PdfWorker | null> {
  const waiting = ahead;
  ahead = null;
  const worker = waiting ? await waiting.catch(() => null) : null;
  return worker && !worker.destroyed ? worker : null;
}
