// The page's PDF document handle: a document opened by pdf.js over a byte source through a range
// transport (256 KiB chunks, nothing fetched ahead, no streaming, no font faces unless its pages
// are drawn, no eval, no diagnostics). The bytes the transport fetched are counted; once more
// than 64 MiB were fetched the document is opened afresh on a new transport before the next page,
// so a long document never holds much more than that. A failed range read destroys the loading
// task, and every call waiting on the document fails with that read's error (pdf.js would
// otherwise wait for the bytes for ever). A document may be opened on the worker started ahead
// (`startWorkerAhead`), which it then ends with itself. Used by the text reader, the page pictures
// and the viewer.
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import type { ByteSource } from '../byteSource';
import { loadPdfJs, pdfDataAddresses, startWorkerAhead, takeWorkerAhead } from './pdfSetup';

export const PDF_CHUNK = 262_144;
export const PDF_REOPEN_AFTER = 64 * 1024 * 1024;

type PdfJs = Awaited<ReturnType<typeof loadPdfJs>>;
type PdfWorker = NonNullable<Awaited<ReturnType<typeof takeWorkerAhead>>>;

interface Opened {
  task: PDFDocumentLoadingTask;
  doc: PDFDocumentProxy;
  fetched: () => number;
  /** Rejects with the first failed range read's error. */
  failed: Promise<never>;
  /** Destroys the loading task, and the worker it was given, if any. */
  end: () => Promise<void>;
}

async function openOn(pdfjs: PdfJs, source: ByteSource, draw: boolean, worker: PdfWorker | null): Promise<Opened> {
  let fetched = 0;
  let fail: (error: unknown) => void = () => undefined;
  const failed = new Promise<never>((_, reject) => {
    fail = reject;
  });
  failed.catch(() => undefined);
  const transport = new pdfjs.PDFDataRangeTransport(source.size, null);
  const task = pdfjs.getDocument({
    range: transport,
    length: source.size,
    rangeChunkSize: PDF_CHUNK,
    disableAutoFetch: true,
    disableStream: true,
    // Drawing loads the document's fonts as font faces from their bytes (and a font the file does
    // not embed from the system's faces); reading text needs none of them.
    disableFontFace: !draw,
    isEvalSupported: false,
    verbosity: 0,
    ...pdfDataAddresses(),
    ...(worker ? { worker } : {}),
  });
  // A worker given to the task outlives it unless ended here.
  const end = async () => {
    try {
      await task.destroy();
    } finally {
      worker?.destroy();
    }
  };
  transport.requestDataRange = (begin: number, end: number) => {
    source.read(begin, end - begin).then(
      (bytes) => {
        fetched += bytes.length;
        try {
          transport.onDataRange(begin, bytes);
        } catch {
          // pdf.js stopped waiting for this range meanwhile (the document closed or reopened, or
          // the request was cancelled): it has no reader left for the bytes and says so by
          // throwing. The bytes are dropped.
        }
      },
      (error: unknown) => {
        fail(error);
        void task.destroy();
      },
    );
  };
  try {
    const doc = await Promise.race([task.promise, failed]);
    return { task, doc, fetched: () => fetched, failed, end };
  } catch (error) {
    void end().catch(() => undefined);
    throw error;
  }
}

export class PdfDoc {
  private closed = false;

  private constructor(
    private readonly pdfjs: PdfJs,
    private readonly source: ByteSource,
    private opened: Opened,
    private readonly draw: boolean,
  ) {}

  /**
   * `draw` for a document whose pages are drawn (the viewer, the previews); `ahead` to open it on
   * the worker started ahead when one waits.
   */
  static async open(
    source: ByteSource,
    signal?: AbortSignal,
    options: { draw?: boolean; ahead?: boolean } = {},
  ): Promise<PdfDoc> {
    const pdfjs = await loadPdfJs();
    const draw = options.draw === true;
    const worker = options.ahead === true ? await takeWorkerAhead() : null;
    const doc = new PdfDoc(pdfjs, source, await openOn(pdfjs, source, draw, worker), draw);
    signal?.addEventListener('abort', () => void doc.close(), { once: true });
    return doc;
  }

  get total(): number {
    return this.opened.doc.numPages;
  }

  /** Bytes the current transport fetched. */
  get held(): number {
    return this.opened.fetched();
  }

  async page(n: number): Promise<PDFPageProxy> {
    if (this.closed) throw new DOMException('document closed', 'AbortError');
    if (this.held > PDF_REOPEN_AFTER) {
      const old = this.opened;
      this.opened = await openOn(this.pdfjs, this.source, this.draw, null);
      await old.end();
    }
    return this.guard(this.opened.doc.getPage(n));
  }

  /** A call on the document, failing with the range read's own error when one failed. */
  guard<T>(work: Promise<T>): Promise<T> {
    return Promise.race([work, this.opened.failed]);
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await this.opened.end().catch(() => undefined);
  }
}

export { loadPdfJs, startWorkerAhead };
