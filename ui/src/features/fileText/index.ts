// What the other features use of the page's file text.
export { fileSource, materialSource, remoteSource, uploadSource, type ByteSource } from './byteSource';
export { extensionOf, fileKind, type FileKind } from './kinds';
export { buildMaterialInput, type MaterialInput, type ReadableFile } from './materialInput';
export { readFileMessage } from './readMessages';
export { PDF_PASSWORD } from './readMessages';
export { decodeText, TEXT_READ_LIMIT } from './textFile';
export { decodeEntities } from './xmlText';
export { sheetGrid } from './sheetText';
export type { GridRow, GridSheet } from './sheetParse';
/** The PDF module (pdf.js comes with it), loaded on first use. */
export const pdfModule = () => import('./pdf/pdfDoc');
/** Loads the PDF module and starts a worker ahead of the next drawn document (see `PdfDoc.open`). */
export const startPdfAhead = () => pdfModule().then((module) => module.startWorkerAhead());
export type { PdfDoc } from './pdf/pdfDoc';
export { preparePicture, preparePictureFile, CANNOT_DECODE, type PicturePart, type PreparedPicture } from './pictures';
/** The PDF page pictures, in the PDF module. */
export const pdfPagesModule = () => import('./pdf/pdfPages');
export type { PdfPages } from './pdf/pdfPages';
