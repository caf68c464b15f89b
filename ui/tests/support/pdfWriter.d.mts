// Types of the test-only PDF writer (pdfWriter.mjs).
export function asciiPdf(pages: string[][]): Uint8Array;
export function koreanPdf(pages: string[][]): Uint8Array;
export function picturePdf(
  pages: string[][],
  picture: { bytes: Uint8Array; width: number; height: number; filter: 'DCTDecode' | 'JPXDecode' },
): Uint8Array;
