// Word (DOCX) and HWPX packages read with JSZip: a Word document's `word/document.xml`, and an
// HWPX document's `Contents/section<n>.xml` parts in the order of their numbers, each through the
// XML text rule.
import { openZip } from '../../lib/zip';
import { xmlText } from './xmlText';

const NO_WORD_TEXT = '워드 문서 내용을 찾지 못했어요.';
const NO_HWPX_TEXT = '한글 문서 내용을 찾지 못했어요.';
const SECTION = /^Contents\/section(\d+)\.xml$/iu;

export async function docxText(bytes: Uint8Array): Promise<string> {
  const zip = await openZip(bytes);
  const part = zip.file('word/document.xml');
  if (!part) throw new Error(NO_WORD_TEXT);
  return xmlText(await part.async('string'), '</w:p>');
}

export async function hwpxText(bytes: Uint8Array): Promise<string> {
  const zip = await openZip(bytes);
  const sections: Array<{ n: number; name: string }> = [];
  zip.forEach((name, entry) => {
    const match = SECTION.exec(name);
    if (match && !entry.dir) sections.push({ n: Number(match[1]), name });
  });
  if (sections.length === 0) throw new Error(NO_HWPX_TEXT);
  sections.sort((a, b) => a.n - b.n);
  const texts: string[] = [];
  for (const section of sections) {
    texts.push(xmlText(await zip.file(section.name)!.async('string'), '</hp:p>'));
  }
  return texts.join('\n');
}
