// The page's PDF document handle: a document opened by pdf.js over a byte source through a range
// transport (256 KiB chunks, nothing fetched ahead, no streaming, no embedded fonts, no eval, no
// diagnostics). The bytes the transport fetched are counted; once more than 64 MiB were fetched
// the document is opened afresh on a new transport before the next page, so a long document never
// holds much more than that. A failed range read destroys the loading task and is what the
// waiting call then fails with. Used by the text reader and by the page pictures.
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import type { ByteSource } from '../byteSource';
import { loadPdfJs, pdfDataAddresses } from './pdfSetup';

export const PDF_CHUNK = 262_144;
export const PDF_REOPEN_AFTER = 64 * 1024 * 1024;

type PdfJs = Awaited<ReturnType<typeof loadPdfJs>>;

interface Opened {
  task: PDFDocumentLoadingTask;
  doc: PDFDocumentProxy;
  fetched: () => number;
}

export class PdfDoc {
  private failure: unknown = null;
  private closed = false;

  private constructor(
    private readonly pdfjs: PdfJs,
    private readonly source: ByteSource,
    private opened: Opened,
  ) {}

  static async open(source: ByteSource, signal?: AbortSignal): Promise<PdfDoc> {
    const pdfjs = await loadPdfJs();
    const holder: { doc?: PdfDoc; failure?: unknown } = {};
    const opened = await PdfDoc.openOn(pdfjs, source, (error) => {
      holder.failure ??= error;
      if (holder.doc) holder.doc.failure ??= error;
    });
    const doc = new PdfDoc(pdfjs, source, opened);
    holder.doc = doc;
    doc.failure = holder.failure ?? null;
    signal?.addEventListener('abort', () => void doc.close(), { once: true });
    return doc;
  }

  private static async openOn(pdfjs: PdfJs, source: ByteSource, failed: (error: unknown) => void): Promise<Opened> {
    let fetched = 0;
    let task: PDFDocumentLoadingTask | null = null;
    const transport = new pdfjs.PDFDataRangeTransport(source.size, null);
    transport.requestDataRange = (begin: number, end: number) => {
      source.read(begin, end - begin).then(
        (bytes) => {
          fetched += bytes.length;
          transport.onDataRange(begin, bytes);
        },
        (error: unknown) => {
          failed(error);
          void task?.destroy();
        },
      );
    };
    task = pdfjs.getDocument({
      range: transport,
      length: source.size,
      rangeChunkSize: PDF_CHUNK,
      disableAutoFetch: true,
      disableStream: true,
      disableFontFace: true,
      isEvalSupported: false,
      verbosity: 0,
      ...pdfDataAddresses(),
    });
    try {
      const doc = await task.promise;
      return { task, doc, fetched: () => fetched };
    } catch (error) {
      void task.destroy();
      throw error;
    }
  }

  get total(): number {
    return this.opened.doc.numPages;
  }

  /** Bytes the current transport fetched. */
  get held(): number {
    return this.opened.fetched();
  }

  async page(n: number): Promise<PDFPageProxy> {
    if (this.closed) throw this.failure ?? new Error('document closed');
    if (this.held > PDF_REOPEN_AFTER) {
      const old = this.opened;
      this.opened = await PdfDoc.openOn(this.pdfjs, this.source, (error) => (this.failure ??= error));
      await old.task.destroy();
    }
    return this.guard(this.opened.doc.getPage(n));
  }

  /** A call on the document, failing with the range read's own error when one failed. */
  async guard<T>(work: Promise<T>): Promise<T> {
    try {
      return await work;
    } catch (error) {
      throw this.failure ?? error;
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await this.opened.task.destroy().catch(() => undefined);
  }
}
