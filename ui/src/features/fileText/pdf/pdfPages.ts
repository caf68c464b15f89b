// A PDF's pages as prepared pictures, one at a time: each page drawn on white with its fonts at
// min(3, 3200 / its longer side at scale 1), rounded to whole pixels, prepared like a photo, and
// its drawing released once prepared. The document stays open until `close`.
import type { ByteSource } from '../byteSource';
import {
  prepareDrawn,
  preparePicture,
  preparedSize,
  release,
  startBandWorker,
  type PreparedPicture,
} from '../pictures';
import { PdfDoc } from './pdfDoc';

export interface PdfPages {
  total: number;
  /** Page n (from 1) prepared. */
  page(n: number): Promise<PreparedPicture>;
  close(): Promise<void>;
}

export const PAGE_SCALE = 3;
export const MOST_PAGE_SIDE = 3200;

export async function openPdfPages(source: ByteSource): Promise<PdfPages> {
  startBandWorker();
  const doc = await PdfDoc.open(source, undefined, { draw: true });
  return {
    total: doc.total,
    async page(n) {
      const page = await doc.page(n);
      try {
        const own = page.getViewport({ scale: 1 });
        const scale = Math.min(PAGE_SCALE, MOST_PAGE_SIDE / Math.max(own.width, own.height));
        const viewport = page.getViewport({ scale });
        const canvas = document.createElement('canvas');
        canvas.width = Math.max(1, Math.round(viewport.width));
        canvas.height = Math.max(1, Math.round(viewport.height));
        try {
          await doc.guard(page.render({ canvas, viewport, background: 'white' }).promise);
        } catch (error) {
          release(canvas);
          throw error;
        }
        // Drawn on white within the prepared size, the page's own canvas is the prepared picture.
        const size = preparedSize(canvas.width, canvas.height);
        if (size.width === canvas.width && size.height === canvas.height) return await prepareDrawn(canvas);
        return await preparePicture(canvas, canvas.width, canvas.height, () => release(canvas));
      } finally {
        page.cleanup();
      }
    },
    close: () => doc.close(),
  };
}
