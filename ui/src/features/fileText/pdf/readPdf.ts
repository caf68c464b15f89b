// A PDF's text, page by page: each page's items under "[{n}쪽]", the pages joined by a blank line,
// each page's resources released once read; a document with too little text is scanned paper for
// the AI to read. The document is always closed, also after a failure.
import type { ByteSource } from '../byteSource';
import { PdfDoc } from './pdfDoc';
import { joinPages, looksScanned, pageText, type TextPiece } from './pdfText';

export type PdfText = { text: string; pages: number } | { needsAI: 'scan'; pages: number };

export async function readPdf(source: ByteSource, signal?: AbortSignal): Promise<PdfText> {
  const doc = await PdfDoc.open(source, signal);
  try {
    const pages = doc.total;
    const texts: string[] = [];
    for (let n = 1; n <= pages; n++) {
      const page = await doc.page(n);
      const content = await doc.guard(page.getTextContent());
      texts.push(pageText(content.items as TextPiece[]));
      page.cleanup();
    }
    const text = joinPages(texts);
    return looksScanned(text, pages) ? { needsAI: 'scan', pages } : { text, pages };
  } finally {
    await doc.close();
  }
}

export { PdfDoc };
