import { describe, expect, it } from 'vitest';
import { docModel, docText, headingLevel } from './docModel';
import { findCounter, findInPages, findMatches, moveMatch } from './findMatches';
import {
  blockHeight,
  blockTops,
  currentPage,
  nearPages,
  scrollToPage,
  shownPct,
  shownWidth,
  turned,
  typedPage,
  usableArea,
} from './pdfLayout';
import { previewSize } from './previews';
import { aiLine, countHidden, originalLine, shownPieces } from './readTextLines';
import { closeTab, openTab, pruneTabs } from './tabs';
import { bodyKey, viewerKindOf } from './viewerKind';
import { startZoom, stepZoom, stepped, WheelGate } from './zoom';

describe('viewer kinds', () => {
  it.each([
    [{ name: '안내문.PDF' }, 'pdf'],
    [{ name: 'a.jpeg' }, 'image'],
    [{ name: 'b.webp' }, 'image'],
    [{ name: 'c.md' }, 'text'],
    [{ name: 'd.tsv' }, 'text'],
    [{ name: 'e.xlsm' }, 'sheet'],
    [{ name: 'f.docx' }, 'doc'],
    [{ name: 'g.hwpx' }, null],
    [{ name: 'h.hwp' }, null],
    [{ name: 'no extension' }, null],
    [{ name: '너무긴확장자.abcdefghi' }, null],
    // The current version's extension comes first.
    [
      {
        name: '점수.txt',
        versions: [
          { n: 1, ext: 'txt' },
          { n: 2, ext: 'XLSX' },
        ],
      },
      'sheet',
    ],
    [{ name: '사진', versions: [{ n: 1, ext: '.png' }] }, 'image'],
  ])('%o opens as %s', (file, kind) => {
    expect(viewerKindOf(file)).toBe(kind);
  });

  it('rebuilds the body on a new version, not on a rename', () => {
    const before = bodyKey({ id: 'm1', versions: [{ n: 1 }] });
    expect(bodyKey({ id: 'm1', versions: [{ n: 1 }] })).toBe(before);
    expect(bodyKey({ id: 'm1', versions: [{ n: 1 }, { n: 2 }] })).not.toBe(before);
  });
});

describe('zoom', () => {
  it.each([
    [100, 1, 110],
    [110, 1, 125],
    [27, -1, 25],
    [25, -1, 25],
    [400, 1, 400],
    [100.4, 1, 110],
    [100.4, -1, 90],
    [109.7, 1, 125],
    [63.2, 1, 67],
    [63.2, -1, 50],
  ] as const)('from %d one step %d is %d', (pct, direction, next) => {
    expect(stepZoom(pct, direction)).toBe(next);
  });

  it('starts with a fit for pdf and pictures only, and a step ends the fit', () => {
    expect(startZoom('pdf')).toEqual({ fit: 'width', pct: 100 });
    expect(startZoom('image')).toEqual({ fit: 'width', pct: 100 });
    expect(startZoom('doc')).toEqual({ fit: null, pct: 100 });
    expect(stepped(82.3, 1)).toEqual({ fit: null, pct: 90 });
  });

  it('takes one wheel step per 90 ms, away is in, no vertical movement is nothing', () => {
    const gate = new WheelGate();
    const steps = [0, 10, 20, 30, 40].map((t) => gate.feed(-100, 1000 + t));
    expect(steps).toEqual([1, 0, 0, 0, 0]);
    expect(gate.feed(-100, 1089)).toBe(0);
    expect(gate.feed(50, 1090)).toBe(-1);
    expect(gate.feed(0, 2000)).toBe(0);
  });
});

describe('PDF layout', () => {
  const a4 = { width: 595, height: 842 };
  const usable = usableArea({ width: 648, height: 948 });

  it('subtracts 24 px each way', () => {
    expect(usable).toEqual({ width: 600, height: 900 });
    expect(usableArea({ width: 20, height: 10 })).toEqual({ width: 0, height: 0 });
  });

  it.each([
    ['width', 0, 600, Math.round((600 * 842) / 595)],
    ['page', 0, Math.min(600, 900 / (842 / 595)), null],
    // Turned once: the page's height lies across the usable width.
    ['width', 90, 600, Math.round((600 * 595) / 842)],
    ['width', 270, 600, Math.round((600 * 595) / 842)],
    ['width', 180, 600, Math.round((600 * 842) / 595)],
  ] as const)('fit %s at %d° is %d wide', (fit, rotation, width, height) => {
    const page = turned(a4, rotation);
    const shown = shownWidth({ fit, pct: 100 }, usable, page);
    expect(shown).toBeCloseTo(width, 6);
    if (height !== null) expect(blockHeight(shown, page)).toBe(height);
  });

  it('sizes by the percentage without a fit and shows a fit as its percentage', () => {
    expect(shownWidth({ fit: null, pct: 150 }, usable, a4)).toBeCloseTo(((595 * 96) / 72) * 1.5, 6);
    expect(shownPct(600, a4)).toBeCloseTo((600 / ((595 * 96) / 72)) * 100, 6);
  });

  it('lays blocks out, finds the current page and the pages near view', () => {
    const heights = [100, 100, 100, 100, 100];
    const tops = blockTops(heights);
    expect(tops).toEqual([24, 136, 248, 360, 472]);
    expect(currentPage(tops, 0, 200)).toBe(1);
    expect(currentPage(tops, 60, 200)).toBe(2);
    expect(currentPage(tops, 10_000, 200)).toBe(5);
    expect(nearPages(tops, heights, 250, 100, 0)).toEqual([3]);
    expect(nearPages(tops, heights, 250, 100, 120)).toEqual([2, 3, 4]);
    expect(scrollToPage(tops, 3)).toBe(236);
    expect(scrollToPage(tops, 1)).toBe(12);
  });

  it.each([
    ['35', 40, 35],
    ['', 40, 1],
    ['0', 40, 1],
    ['99', 40, 40],
    ['12a3', 200, 123],
    ['1234567', 99999, 12345],
  ] as const)('the page field %j of %d pages goes to %d', (text, total, page) => {
    expect(typedPage(text, total)).toBe(page);
  });
});

describe('find', () => {
  it.each([
    ['aaaa', 'aa', [0, 1, 2]],
    ['상담 안내 상담', ' 상담 ', [0, 6]],
    ['ABC abc', 'b', [1, 5]],
    ['nothing', 'x', []],
    ['text', '   ', []],
    // A character whose lower case is longer keeps later matches in place.
    ['İx İx', 'x', [1, 4]],
    ['😀ab', 'ab', [2]],
  ])('%j for %j starts at %j', (text, query, starts) => {
    expect(findMatches(text, query).map((m) => m.start)).toEqual(starts);
  });

  it('maps a match back over the original text', () => {
    const [match] = findMatches('xİy', 'i̇y');
    expect(match).toEqual({ start: 1, end: 3 });
    expect(findMatches('aaaa', 'aa', 2)).toHaveLength(2);
  });

  it('finds page by page, never across two pages', () => {
    expect(findInPages(['상담', '상', '담상담'], '상담')).toEqual([
      { page: 1, start: 0, end: 2 },
      { page: 3, start: 1, end: 3 },
    ]);
  });

  it('counts, moves around and says when nothing was found', () => {
    expect(findCounter('', 0, 0)).toBe('');
    expect(findCounter('x', 0, 0)).toBe('없음');
    expect(findCounter('x', 1, 6)).toBe('2 / 6');
    expect(moveMatch(5, 6, 1)).toBe(0);
    expect(moveMatch(0, 6, -1)).toBe(5);
    expect(moveMatch(0, 0, 1)).toBe(0);
  });
});

describe('Word documents', () => {
  const p = (style: string, runs: string) => `<w:p><w:pPr><w:pStyle w:val="${style}"/></w:pPr>${runs}</w:p>`;
  const r = (props: string, text: string) => `<w:r><w:rPr>${props}</w:rPr><w:t>${text}</w:t></w:r>`;

  it.each([
    ['Heading2', 2],
    ['제목 1', 1],
    ['heading 3', 3],
    ['HEADING1', 1],
    ['Heading4', null],
    ['2', 2],
    ['Title', null],
    ['제목1', 1],
  ] as const)('the style %j is heading level %s', (style, level) => {
    expect(headingLevel(style)).toBe(level);
    expect(docModel(p(style, r('', '글')))).toEqual([{ type: 'p', runs: [expect.anything()], level }]);
  });

  it.each([
    ['<w:b/>', { bold: true }],
    ['<w:b w:val="0"/>', { bold: false }],
    ['<w:b w:val="false"/>', { bold: false }],
    ['<w:b w:val="OFF"/>', { bold: false }],
    ['<w:b w:val="1"/>', { bold: true }],
    ['<w:i/>', { italic: true }],
    ['<w:u w:val="none"/>', { underline: false }],
    ['<w:u w:val="single"/>', { underline: true }],
  ])('the run property %s gives %o', (props, want) => {
    const [paragraph] = docModel(p('Normal', r(props, '글')));
    expect(paragraph).toMatchObject({ runs: [want] });
  });

  it('joins runs of equal formatting and keeps text only from w:t', () => {
    const xml =
      '<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr>' +
      r('', 'a &amp;lt; b') +
      '<w:r><w:t xml:space="preserve"> c</w:t><w:tab/><w:t>d</w:t><w:br/><w:t>e</w:t></w:r>' +
      '<w:r><w:instrText>PAGE</w:instrText><w:delText>gone</w:delText></w:r>' +
      r('<w:b/>', 'bold') +
      '</w:p><w:p/>';
    expect(docModel(xml)).toEqual([
      {
        type: 'p',
        level: null,
        runs: [
          { text: 'a &lt; b c\td\ne', bold: false, italic: false, underline: false },
          { text: 'bold', bold: true, italic: false, underline: false },
        ],
      },
      { type: 'p', level: null, runs: [] },
    ]);
  });

  it('nests tables and puts paragraphs in the innermost open cell', () => {
    const cell = (inner: string) => `<w:tc><w:tcPr/>${inner}</w:tc>`;
    const xml =
      '<w:body><w:tbl><w:tr>' +
      cell(p('Normal', r('', '바깥')) + '<w:tbl><w:tr>' + cell(p('Normal', r('', '안'))) + '</w:tr></w:tbl>') +
      cell(p('Normal', r('', '옆'))) +
      '</w:tr></w:tbl>' +
      p('Normal', r('', '끝')) +
      '</w:body>';
    const blocks = docModel(xml);
    expect(blocks).toHaveLength(2);
    const table = blocks[0]!;
    expect(table.type).toBe('table');
    if (table.type !== 'table') return;
    expect(table.rows).toHaveLength(1);
    const [first, second] = table.rows[0]!;
    expect(first!.map((b) => b.type)).toEqual(['p', 'table']);
    expect(docText(first!)).toBe('바깥안');
    expect(docText(second!)).toBe('옆');
    expect(docText(blocks)).toBe('바깥안옆끝');
  });
});

describe('tabs', () => {
  const three = { viewTabs: ['a', 'b', 'c'], viewOn: 'b' };

  it('opens a file once and makes it active', () => {
    expect(openTab(three, 'a')).toEqual({ viewTabs: ['a', 'b', 'c'], viewOn: 'a' });
    expect(openTab(three, 'd')).toEqual({ viewTabs: ['a', 'b', 'c', 'd'], viewOn: 'd' });
  });

  it.each([
    ['b', { viewTabs: ['a', 'c'], viewOn: 'c' }],
    ['a', { viewTabs: ['b', 'c'], viewOn: 'b' }],
    ['x', three],
  ])('closing %s gives %o', (id, want) => {
    expect(closeTab(three, id)).toEqual(want);
  });

  it('activates the last tab when the active last one closes, and none when all closed', () => {
    expect(closeTab({ viewTabs: ['a', 'b'], viewOn: 'b' }, 'b')).toEqual({ viewTabs: ['a'], viewOn: 'a' });
    expect(closeTab({ viewTabs: ['a'], viewOn: 'a' }, 'a')).toEqual({ viewTabs: [], viewOn: null });
  });

  it('closes the tabs of files no longer listed', () => {
    expect(pruneTabs(three, new Set(['a', 'b', 'c']))).toBe(three);
    expect(pruneTabs(three, new Set(['c']))).toEqual({ viewTabs: ['c'], viewOn: 'c' });
    expect(pruneTabs({ viewTabs: ['a', 'b', 'c', 'd'], viewOn: 'c' }, new Set(['a', 'd']))).toEqual({
      viewTabs: ['a', 'd'],
      viewOn: 'd',
    });
  });
});

describe('the read-text sheet', () => {
  it.each([
    [false, null, 0, '', '가리지 않고 그대로 보내요.'],
    [
      true,
      { kind: 'room', classId: 'c', subject: true },
      3,
      '',
      '학생은 학생07처럼 명단 순서 번호로 보내요. 전화번호·이메일도 가려요. 가린 곳 3곳.',
    ],
    [
      true,
      { kind: 'room', classId: 'c', subject: false },
      0,
      '[가림] 그리고 [가림]',
      '학생은 학생07처럼 출석 번호로 보내요. 전화번호·이메일도 가려요. 가린 곳 2곳.',
    ],
    [
      true,
      { kind: 'student', name: '강시율' },
      4,
      '[가림]',
      '강시율은 학생A, 다른 학생은 학생B·C…로 보내요. 전화번호·이메일도 가려요. 가린 곳 5곳.',
    ],
    [
      true,
      { kind: 'student', name: '이하나' },
      0,
      '',
      '이하나는 학생A, 다른 학생은 학생B·C…로 보내요. 전화번호·이메일도 가려요. 가린 곳 0곳.',
    ],
  ] as const)('personal %s for %o', (personal, target, hidden, stored, line) => {
    expect(aiLine(personal, target, hidden, stored)).toBe(line);
  });

  it('points to the original for parts hidden while reading', () => {
    expect(countHidden('[가림][가림] [가림')).toBe(2);
    expect(originalLine('가 [가림] 나 [가림]')).toBe('가려서 읽은 곳 2곳은 원본에서 보세요.');
    expect(originalLine('그냥 글')).toBe('이 PC에만 있어요.');
  });

  it('cuts the text at 30,000 characters and marks the search white-space-insensitively', () => {
    const long = shownPieces('가'.repeat(40_000), '');
    expect(long).toHaveLength(1);
    expect(long[0]!.text).toBe('가'.repeat(30_000) + '\n…');
    const marked = shownPieces('수학 탐구와 수학\n탐구, 수학탐구', '수학탐구');
    expect(marked.filter((p) => p.mark).map((p) => p.text)).toEqual(['수학 탐구', '수학\n탐구', '수학탐구']);
    expect(marked.map((p) => p.text).join('')).toBe('수학 탐구와 수학\n탐구, 수학탐구');
    // NFD input is shown and marked as NFC.
    const nfd = '상담'.normalize('NFD');
    expect(shownPieces(`${nfd} ${nfd}`, '상담').filter((p) => p.mark)).toHaveLength(2);
    expect(shownPieces('a'.repeat(600), 'a').filter((p) => p.mark)).toHaveLength(500);
  });
});

describe('previews', () => {
  it.each([
    [960, 540, 160, 90],
    [595, 842, 113, 160],
    [100, 50, 100, 50],
    [1, 4000, 1, 160],
  ])('%d × %d is drawn at %d × %d', (w, h, width, height) => {
    expect(previewSize(w, h)).toEqual({ width, height });
  });
});
