// The reader of each file kind, chosen in a fixed order: HWP through the page's HWP reader, HEIC
// photos refused, pictures left for the AI, text files from their first 4 MiB, PDFs page by page
// (their module loaded on the first PDF), Word and HWPX packages through JSZip, spreadsheets in a
// worker; archives and every other kind refused with a sentence that says what can be added.
// Kinds read whole are read in one read from offset 0, and refused past 512 MiB.
import type { ByteSource } from './byteSource';
import { readHwp } from './hwp';
import { extensionOf, type FileKind } from './kinds';
import { docxText, hwpxText } from './officeText';
import { sheetText } from './sheetText';
import { decodeText, TEXT_READ_LIMIT } from './textFile';

export type ReaderResult =
  { text: string; pages?: number; note?: string } | { needsAI: 'image' | 'scan'; pages?: number };

export const WHOLE_READ_LIMIT = 536_870_912;

const TOO_LARGE = '파일이 너무 커서 글은 읽지 못했어요. 원본은 보관함에 있어요.';
const HEIC = '아이폰 HEIC 사진은 열 수 없어요. JPG로 바꿔 넣어 주세요.';
const ARCHIVE =
  '이 형식은 넣을 수 없어요. 압축 파일은 풀어서 안의 파일을 넣으면 돼요. PDF, 한글(hwp·hwpx), 워드, 엑셀, txt, 사진(JPG·PNG)을 넣을 수 있어요.';
const UNKNOWN = '이 형식은 아직 못 읽어요. PDF, 한글(hwp·hwpx), 워드, 엑셀, txt, 사진으로 넣어 주세요.';
const ARCHIVES = new Set(['zip', '7z', 'rar', 'egg', 'alz']);

async function readWhole(source: ByteSource): Promise<Uint8Array> {
  if (source.size > WHOLE_READ_LIMIT) throw new Error(TOO_LARGE);
  return source.read(0, source.size);
}

export async function extractFileText(
  source: ByteSource,
  kind: FileKind,
  name: string,
  signal?: AbortSignal,
): Promise<ReaderResult> {
  const extension = extensionOf(name);
  if (kind === 'hwp') return readHwp(await readWhole(source));
  if (extension === 'heic' || extension === 'heif') throw new Error(HEIC);
  if (kind === 'image') return { needsAI: 'image' };
  if (kind === 'txt') {
    const bytes = await source.read(0, Math.min(source.size, TEXT_READ_LIMIT));
    return { text: decodeText(bytes, source.size > TEXT_READ_LIMIT) };
  }
  if (kind === 'pdf') {
    const { readPdf } = await import('./pdf/readPdf');
    return readPdf(source, signal);
  }
  if (kind === 'docx') return { text: await docxText(await readWhole(source)) };
  if (kind === 'hwpx') return { text: await hwpxText(await readWhole(source)) };
  if (kind === 'sheet') return { text: await sheetText(await readWhole(source), signal) };
  throw new Error(ARCHIVES.has(extension) ? ARCHIVE : UNKNOWN);
}
