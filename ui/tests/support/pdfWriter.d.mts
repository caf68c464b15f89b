// Types of the test-only PDF writer (pdfWriter.mjs).
export function asciiPdf(pages: string[][]): Uint8Array;
export function koreanPdf(pages: string[][]): Uint8Array;
