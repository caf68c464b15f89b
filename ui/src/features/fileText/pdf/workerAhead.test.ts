// The worker started ahead of a drawn document: taken once by the document that asks for it, ended
// with that document (closed, failed, or reopened after its fetch limit), never given to a
// document that did not ask. pdf.js stands in as a small fake that records what it was given.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ByteSource } from '../byteSource';

const made = vi.hoisted(() => ({
  workers: [] as Array<{ destroyed: boolean; destroy: () => void }>,
  tasks: [] as Array<{ worker: unknown; destroyed: boolean }>,
  fail: false,
}));

vi.mock('pdfjs-dist', () => {
  class PDFWorker {
    destroyed = false;
    constructor() {
      made.workers.push(this);
    }
    destroy() {
      this.destroyed = true;
    }
  }
  class PDFDataRangeTransport {
    requestDataRange: (begin: number, end: number) => void = () => undefined;
    onDataRange() {}
  }
  const getDocument = (params: { worker?: unknown }) => {
    const task = { worker: params.worker, destroyed: false };
    made.tasks.push(task);
    return {
      promise: made.fail ? Promise.reject(new Error('broken')) : Promise.resolve({ numPages: 1 }),
      destroy: async () => {
        task.destroyed = true;
      },
    };
  };
  return { PDFWorker, PDFDataRangeTransport, getDocument, GlobalWorkerOptions: {} };
});

const source: ByteSource = { size: 10, read: async () => new Uint8Array(0) } as unknown as ByteSource;

beforeEach(() => {
  vi.stubGlobal('document', { baseURI: 'http://page.test/' });
  made.workers.length = 0;
  made.tasks.length = 0;
  made.fail = false;
});
afterEach(() => vi.unstubAllGlobals());

describe('the worker started ahead', () => {
  it('goes to the first document asking for it and ends with it', async () => {
    const { PdfDoc, startWorkerAhead } = await import('./pdfDoc');
    await startWorkerAhead();
    await startWorkerAhead();
    expect(made.workers).toHaveLength(1);
    const plain = await PdfDoc.open(source, undefined, { draw: true });
    expect(made.tasks[0]!.worker).toBeUndefined();
    const viewed = await PdfDoc.open(source, undefined, { draw: true, ahead: true });
    expect(made.tasks[1]!.worker).toBe(made.workers[0]);
    const next = await PdfDoc.open(source, undefined, { draw: true, ahead: true });
    expect(made.tasks[2]!.worker).toBeUndefined();
    await plain.close();
    expect(made.workers[0]!.destroyed).toBe(false);
    await viewed.close();
    expect([made.tasks[1]!.destroyed, made.workers[0]!.destroyed]).toEqual([true, true]);
    await next.close();
  });

  it('ends with a document that fails to open', async () => {
    const { PdfDoc, startWorkerAhead } = await import('./pdfDoc');
    await startWorkerAhead();
    made.fail = true;
    await expect(PdfDoc.open(source, undefined, { draw: true, ahead: true })).rejects.toThrow('broken');
    await vi.waitFor(() => expect(made.workers[0]!.destroyed).toBe(true));
  });

  it('ends when the document reopens past its fetch limit, which goes on without one', async () => {
    const { PdfDoc, PDF_REOPEN_AFTER, startWorkerAhead } = await import('./pdfDoc');
    await startWorkerAhead();
    const doc = await PdfDoc.open(source, undefined, { draw: true, ahead: true });
    Object.defineProperty(doc, 'held', { get: () => PDF_REOPEN_AFTER + 1, configurable: true });
    const opened = (doc as unknown as { opened: { doc: { getPage: () => Promise<unknown> } } }).opened;
    opened.doc.getPage = async () => ({});
    await doc.page(1).catch(() => undefined);
    expect(made.workers[0]!.destroyed).toBe(true);
    expect(made.tasks[1]!.worker).toBeUndefined();
    await doc.close();
  });
});
