// The document's range transport over a byte source: a read that comes back after pdf.js stopped
// waiting for it (the document closed, or that one request cancelled) is dropped, where pdf.js,
// with no reader left for it, throws. pdf.js stands in as a small fake that behaves so.
import { describe, expect, it, vi } from 'vitest';
import type { ByteSource } from '../byteSource';

const made = vi.hoisted(() => ({
  transports: [] as Array<{
    requestDataRange: (begin: number, end: number) => void;
    given: number[];
    cancelled: Set<number>;
  }>,
}));

vi.mock('pdfjs-dist', () => {
  class PDFDataRangeTransport {
    given: number[] = [];
    waiting = true;
    cancelled = new Set<number>();
    constructor() {
      made.transports.push(this);
    }
    requestDataRange: (begin: number, end: number) => void = () => undefined;
    onDataRange(begin: number) {
      if (!this.waiting || this.cancelled.has(begin)) throw new Error('#onReceiveData - no reader');
      this.given.push(begin);
    }
    abort() {}
  }
  const getDocument = (params: { range: PDFDataRangeTransport }) => ({
    promise: Promise.resolve({ numPages: 1 }),
    destroy: async () => {
      // As pdf.js does on destroy: every range reader is cancelled, then the transport aborted.
      params.range.waiting = false;
      params.range.abort();
    },
  });
  return { PDFDataRangeTransport, getDocument, GlobalWorkerOptions: {} };
});

describe('range reads', () => {
  it('hands over what pdf.js waits for and drops a cancelled request and what comes back after closing', async () => {
    vi.stubGlobal('document', { baseURI: 'http://page.test/' });
    const reads: Array<(bytes: Uint8Array) => void> = [];
    const source = {
      size: 1000,
      read: () => new Promise<Uint8Array>((resolve) => reads.push(resolve)),
    } as unknown as ByteSource;
    const { PdfDoc } = await import('./pdfDoc');
    const doc = await PdfDoc.open(source, undefined, { draw: true });
    const transport = made.transports[0]!;
    transport.requestDataRange(0, 100);
    transport.requestDataRange(100, 200);
    transport.requestDataRange(200, 300);
    transport.cancelled.add(100);
    reads[1]!(new Uint8Array(100));
    reads[0]!(new Uint8Array(100));
    await vi.waitFor(() => expect(transport.given).toEqual([0]));
    await doc.close();
    reads[2]!(new Uint8Array(100));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(transport.given).toEqual([0]);
    vi.unstubAllGlobals();
  });
});
