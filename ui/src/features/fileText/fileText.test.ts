import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { utils, write } from 'xlsx';
import { remoteSource, REMOTE_PIECE } from './byteSource';
import { fileKind } from './kinds';
import { buildMaterialInput, looksGarbled, normaliseText, TEXT_CAP } from './materialInput';
import { docxText, hwpxText } from './officeText';
import { installStreamIterator } from './pdf/pdfSetup';
import { joinPages, looksScanned, pageText } from './pdf/pdfText';
import { PDF_PASSWORD, readFileMessage } from './readMessages';
import { workbookText } from './sheetParse';
import { decodeText } from './textFile';
import { xmlText } from './xmlText';

const bytesOf = (text: string) => new TextEncoder().encode(text);
const memorySource = (bytes: Uint8Array) => ({
  size: bytes.length,
  read: async (offset: number, length: number) => bytes.slice(offset, offset + length),
});

describe('kinds', () => {
  it.each([
    ['a.PDF', '', 'pdf'],
    ['계획.hwpx', '', 'hwpx'],
    ['x.y.hwp', '', 'hwp'],
    ['a.docx', '', 'docx'],
    ['a.xlsx', '', 'sheet'],
    ['a.XLS', '', 'sheet'],
    ['a.xlsm', '', 'sheet'],
    ['a.md', '', 'txt'],
    ['a.csv', '', 'txt'],
    ['a.tsv', '', 'txt'],
    ['a.txt', '', 'txt'],
    ['a.jpeg', '', 'image'],
    ['a.heic', '', 'image'],
    ['a.bmp', '', 'image'],
    ['a.pptx', '', 'other'],
    ['사진', 'image/png', 'image'],
    ['a.tiff', 'image/tiff', 'image'],
    ['noext', '', 'other'],
  ])('%s (%s) is %s', (name, type, kind) => {
    expect(fileKind(name, type)).toBe(kind);
  });
});

describe('remote byte sources', () => {
  it('reads in pieces of at most 16 MiB, in order, never past the end', async () => {
    const asked: Array<[number, number]> = [];
    const size = 40 * 1024 * 1024;
    const source = remoteSource(size, async (offset, length) => {
      asked.push([offset, length]);
      return new Uint8Array(length).fill(offset / REMOTE_PIECE).buffer;
    });
    const bytes = await source.read(0, size);
    expect(asked).toEqual([
      [0, REMOTE_PIECE],
      [REMOTE_PIECE, REMOTE_PIECE],
      [2 * REMOTE_PIECE, 8 * 1024 * 1024],
    ]);
    expect(bytes.length).toBe(size);
    expect(bytes[size - 1]).toBe(2);
    asked.length = 0;
    expect((await source.read(size - 10, 100)).length).toBe(10);
    expect(asked).toEqual([[size - 10, 10]]);
    expect((await source.read(size, 5)).length).toBe(0);
  });
});

describe('text files', () => {
  const cp949 = new Uint8Array([0xb0, 0xa1, 0xb3, 0xaa, 0x20, 0x41]); // "가나 A"
  const han = bytesOf('한'); // three bytes
  const eun = bytesOf('é'); // two bytes
  it.each([
    ['CP949', cp949, false, '가나 A'],
    ['a byte-order mark', new Uint8Array([0xef, 0xbb, 0xbf, ...bytesOf('첫 줄')]), false, '첫 줄'],
    ['a cut inside a three-byte sequence', new Uint8Array([...bytesOf('가나 '), ...han.slice(0, 2)]), true, '가나 '],
    ['a cut inside a two-byte sequence', new Uint8Array([...bytesOf('ab'), ...eun.slice(0, 1)]), true, 'ab'],
    ['a cut CP949 lead byte', new Uint8Array([...cp949, 0xb0]), true, '가나 A'],
    ['a whole file that ends broken keeps the mark', new Uint8Array([...bytesOf('ab'), 0xff]), false, 'ab\uFFFD'],
  ])('%s', (_name, bytes, cut, text) => {
    expect(decodeText(bytes, cut)).toBe(text);
  });
});

describe('the XML text rule', () => {
  it.each([
    [
      'paragraph ends and tabs',
      '<w:p><w:r><w:t>가</w:t><w:tab/><w:t>나</w:t></w:r></w:p><w:p><w:t>다</w:t></w:p>',
      '</w:p>',
      '가\t나\n다\n',
    ],
    ['a tab stop with attributes is no tab', '<w:p><w:tabs><w:tab w:val="left"/></w:tabs>x</w:p>', '</w:p>', 'x\n'],
    ['an hp:tab with attributes', '<hp:p><hp:t>a<hp:tab width="10"/>b</hp:t></hp:p>', '</hp:p>', 'a\tb\n'],
    ['entities, &amp; last', '<w:p>&lt;x&gt; &quot;&apos; &amp;lt; &#54620;</w:p>', '</w:p>', '<x> "\' &lt; 한\n'],
    [
      'a reference beyond U+10FFFF left as written',
      '<w:p>&#1114112; &#55296;</w:p>',
      '</w:p>',
      '&#1114112; &#55296;\n',
    ],
  ])('%s', (_name, xml, end, text) => {
    expect(xmlText(xml, end)).toBe(text);
  });
});

async function zipOf(entries: Record<string, string>): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, text] of Object.entries(entries)) zip.file(name, text);
  return zip.generateAsync({ type: 'uint8array' });
}

describe('office packages', () => {
  it('reads a Word document and refuses one without its body part', async () => {
    const docx = await zipOf({
      'word/document.xml': '<w:body><w:p><w:t>첫 문단</w:t></w:p><w:p><w:t>둘</w:t></w:p></w:body>',
    });
    expect(await docxText(docx)).toBe('첫 문단\n둘\n');
    await expect(docxText(await zipOf({ 'word/styles.xml': '<x/>' }))).rejects.toThrow(
      '워드 문서 내용을 찾지 못했어요.',
    );
  });
  it('reads HWPX sections by their numbers and refuses a package without sections', async () => {
    const hwpx = await zipOf({
      'Contents/section10.xml': '<hp:p><hp:t>열</hp:t></hp:p>',
      'Contents/section2.xml': '<hp:p><hp:t>둘</hp:t></hp:p>',
      'contents/SECTION1.XML': '<hp:p><hp:t>하나</hp:t></hp:p>',
      'Contents/header.xml': '<hp:p><hp:t>머리</hp:t></hp:p>',
    });
    expect(await hwpxText(hwpx)).toBe('하나\n\n둘\n\n열\n');
    await expect(hwpxText(await zipOf({ 'Contents/header.xml': '<x/>' }))).rejects.toThrow(
      '한글 문서 내용을 찾지 못했어요.',
    );
  });
});

describe('workbooks', () => {
  it('gives every sheet its header and tab-separated rows without blank rows, in both formats', () => {
    const book = utils.book_new();
    utils.book_append_sheet(book, utils.aoa_to_sheet([['이름', '점수'], [], ['가', 3]]), '1학기');
    utils.book_append_sheet(book, utils.aoa_to_sheet([['x']]), '2학기');
    for (const bookType of ['xlsx', 'biff8'] as const) {
      const bytes = new Uint8Array(write(book, { type: 'array', bookType }) as ArrayBuffer);
      expect(workbookText(bytes)).toBe('[시트: 1학기]\n이름\t점수\n가\t3\n\n[시트: 2학기]\nx');
    }
  });
});

describe('PDF text', () => {
  it('joins items, pages and headers', () => {
    const page = pageText([{ str: '가나', hasEOL: false }, { str: '다', hasEOL: true }, {}, { str: '라' }]);
    expect(page).toBe('가나다\n라');
    expect(joinPages([page, 'x'])).toBe('[1쪽]\n가나다\n라\n\n[2쪽]\nx');
  });
  it('takes a document for a scan below 30 visible characters a page', () => {
    const pages = (n: number) => joinPages(['a '.repeat(n / 2), 'b\n'.repeat(n / 2)]);
    expect(looksScanned(pages(50), 2)).toBe(true);
    expect(looksScanned(pages(60), 2)).toBe(false);
    expect(looksScanned(pages(58), 2)).toBe(true);
  });
});

describe('material input', () => {
  it('normalises line ends, trailing blanks and blank runs, in this order', () => {
    expect(normaliseText('a \t\r\nb\r\r\r\n \nc\n\n\n\nd')).toBe('a\nb\n\nc\n\nd');
    expect([...normaliseText('한'.repeat(TEXT_CAP + 5))].length).toBe(TEXT_CAP);
  });
  it('tells a garbled text from a plain one', () => {
    expect(looksGarbled('★♥'.repeat(2000))).toBe(true);
    expect(looksGarbled('가나다 (1) 3.5% / [표]')).toBe(false);
    expect(looksGarbled('  \n ')).toBe(false);
    expect(looksGarbled('가'.repeat(60) + '★'.repeat(40))).toBe(false);
    expect(looksGarbled('가'.repeat(59) + '★'.repeat(41))).toBe(true);
  });
  it.each([
    ['a text', 'a.txt', bytesOf('줄 하나  \n\n\n\n둘'), { status: 'ok', text: '줄 하나\n\n둘' }],
    ['an empty file', 'e.txt', new Uint8Array(0), { status: 'empty', note: '글자를 찾지 못했어요.', text: '' }],
    ['symbols', 's.txt', bytesOf('★'.repeat(4000)), { status: 'ok', note: '글자가 깨져 보여요' }],
    ['a picture', 'p.png', new Uint8Array(4), { status: 'needs-ai', scan: 'image', text: '' }],
    [
      'an archive',
      'a.zip',
      new Uint8Array(4),
      { status: 'error', note: expect.stringContaining('압축 파일은 풀어서') },
    ],
    [
      'a presentation',
      'a.pptx',
      new Uint8Array(4),
      { status: 'error', note: expect.stringContaining('이 형식은 아직 못 읽어요') },
    ],
    [
      'a HEIC photo',
      'a.HEIC',
      new Uint8Array(4),
      { status: 'error', note: '아이폰 HEIC 사진은 열 수 없어요. JPG로 바꿔 넣어 주세요.' },
    ],
    [
      'a broken Word file',
      'b.docx',
      new Uint8Array(40),
      { status: 'error', note: '파일이 깨졌거나 워드 파일이 아니에요.' },
    ],
  ])('%s', async (_name, name, bytes, expected) => {
    const input = await buildMaterialInput({ name, size: bytes.length, source: memorySource(bytes) }, 'c1');
    expect(input).toMatchObject({ classId: 'c1', name, size: bytes.length, pages: 0, ...expected });
  });
  it('logs a failure without Korean text and not one with it', async () => {
    const logged: string[] = [];
    const log = (line: string) => logged.push(line);
    const broken = { name: 'b.docx', size: 3, source: memorySource(new Uint8Array(3)) };
    await buildMaterialInput(broken, 'c1', { log });
    await buildMaterialInput({ ...broken, name: 'a.zip' }, 'c1', { log });
    expect(logged).toHaveLength(1);
    expect(logged[0]).toMatch(/^file read failed \(docx\): /u);
    const named = await buildMaterialInput({ name: '', size: 0, source: memorySource(new Uint8Array(0)) }, 'c1');
    expect(named.name).toBe('붙여 넣은 파일');
  });
});

describe('readFileMessage', () => {
  const named = (name: string, message: string) => Object.assign(new Error(message), { name });
  it.each([
    ['pdf', new Error('한글 문장이에요.'), '한글 문장이에요.'],
    ['pdf', named('PasswordException', 'No password given'), PDF_PASSWORD],
    ['pdf', new Error('Invalid PDF structure.'), '파일이 깨졌거나 PDF 파일이 아니에요.'],
    ['hwpx', new Error('x'), '파일이 깨졌거나 한글 파일이 아니에요.'],
    ['hwp', 'x', '파일이 깨졌거나 한글 파일이 아니에요.'],
    ['sheet', null, '파일이 깨졌거나 엑셀 파일이 아니에요.'],
    ['image', new Error('x'), '이 사진 형식은 열 수 없어요. JPG나 PNG로 바꿔 넣어 주세요.'],
    ['txt', new Error('x'), '파일을 읽지 못했어요.'],
  ] as const)('%s: %s', (kind, error, sentence) => {
    expect(readFileMessage(kind, error)).toBe(sentence);
  });
});

describe('the stream iterator for web views without one', () => {
  it('is added only where missing and reads the stream to its end', async () => {
    const proto = ReadableStream.prototype as unknown as Record<symbol, unknown>;
    const native = proto[Symbol.asyncIterator];
    expect(installStreamIterator()).toBe(false);
    delete proto[Symbol.asyncIterator];
    try {
      expect(installStreamIterator()).toBe(true);
      const stream = new ReadableStream<number>({
        start(controller) {
          [1, 2, 3].forEach((n) => controller.enqueue(n));
          controller.close();
        },
      });
      const seen: number[] = [];
      for await (const n of stream as unknown as AsyncIterable<number>) seen.push(n);
      expect(seen).toEqual([1, 2, 3]);
      expect(stream.locked).toBe(false);
    } finally {
      Object.defineProperty(proto, Symbol.asyncIterator, { value: native, configurable: true, writable: true });
    }
  });
});
