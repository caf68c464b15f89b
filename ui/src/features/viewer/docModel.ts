// A Word document's body as blocks, read from `word/document.xml` by a small tag scanner:
// tables nest (rows and cells, each cell its own blocks), paragraphs go to the innermost open
// cell or to the document, a paragraph style "heading"/"제목" + 1-3 (or just 1-3) makes a heading,
// a run's bold, italic and underline are on unless their value says off, text comes only from
// `w:t` (a `w:rPr` of the paragraph mark formats nothing; `w:instrText` and `w:delText` are not
// shown), tabs and breaks become characters, and text of equal formatting joins one run. Pure.
import { decodeEntities } from '../fileText';

export interface DocRun {
  text: string;
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

export interface DocParagraph {
  type: 'p';
  runs: DocRun[];
  level: 1 | 2 | 3 | null;
}

export interface DocTable {
  type: 'table';
  rows: DocBlock[][][];
}

export type DocBlock = DocParagraph | DocTable;

const TOKEN = /<(\/?)([A-Za-z_][\w.:-]*)((?:\s+[^>]*?)?)(\/?)>|<[!?][^>]*>|([^<]+)/gu;
const VALUE = /\bw:val\s*=\s*(?:"([^"]*)"|'([^']*)')/u;
const HEADING = /^(?:heading|제목)?\s*([1-3])$/iu;
const OFF = new Set(['0', 'false', 'none', 'off']);

const valueOf = (attributes: string) => {
  const match = VALUE.exec(attributes);
  return match ? decodeEntities(match[1] ?? match[2] ?? '') : null;
};

export function headingLevel(style: string): 1 | 2 | 3 | null {
  const match = HEADING.exec(style.trim());
  return match ? (Number(match[1]) as 1 | 2 | 3) : null;
}

const switchedOn = (attributes: string) => {
  const value = valueOf(attributes);
  return value === null || !OFF.has(value.trim().toLowerCase());
};

export function docModel(xml: string): DocBlock[] {
  const body: DocBlock[] = [];
  const containers: DocBlock[][] = [body];
  const tables: DocTable[] = [];
  const paragraphs: DocParagraph[] = [];
  let inParagraphProps = 0;
  let run: Omit<DocRun, 'text'> | null = null;
  let inRunProps = false;
  let inText = false;

  const add = (text: string) => {
    const paragraph = paragraphs[paragraphs.length - 1];
    if (!paragraph || !run || text === '') return;
    const last = paragraph.runs[paragraph.runs.length - 1];
    if (last && last.bold === run.bold && last.italic === run.italic && last.underline === run.underline)
      last.text += text;
    else paragraph.runs.push({ text, ...run });
  };
  const container = () => containers[containers.length - 1]!;

  for (const token of xml.matchAll(TOKEN)) {
    const [, closing, name, attributes = '', selfClosing, text] = token;
    if (text !== undefined) {
      if (inText) add(decodeEntities(text));
      continue;
    }
    if (!name) continue;
    const open = closing !== '/';
    const empty = selfClosing === '/';
    switch (name) {
      case 'w:tbl':
        if (open && !empty) {
          const table: DocTable = { type: 'table', rows: [] };
          container().push(table);
          tables.push(table);
        } else if (!open) tables.pop();
        break;
      case 'w:tr':
        if (open && !empty) tables[tables.length - 1]?.rows.push([]);
        break;
      case 'w:tc':
        if (open && !empty) {
          const row = tables[tables.length - 1]?.rows.at(-1);
          if (row) {
            const cell: DocBlock[] = [];
            row.push(cell);
            containers.push(cell);
          }
        } else if (!open && containers.length > 1) containers.pop();
        break;
      case 'w:p':
        if (open && empty) container().push({ type: 'p', runs: [], level: null });
        else if (open) paragraphs.push({ type: 'p', runs: [], level: null });
        else {
          const paragraph = paragraphs.pop();
          if (paragraph) container().push(paragraph);
        }
        break;
      case 'w:pPr':
        if (!empty) inParagraphProps += open ? 1 : -1;
        break;
      case 'w:pStyle':
        if (open && inParagraphProps > 0) {
          const paragraph = paragraphs[paragraphs.length - 1];
          if (paragraph) paragraph.level = headingLevel(valueOf(attributes) ?? '');
        }
        break;
      case 'w:r':
        if (open && !empty) run = { bold: false, italic: false, underline: false };
        else if (!open) run = null;
        break;
      case 'w:rPr':
        if (!empty && run) inRunProps = open;
        break;
      case 'w:b':
      case 'w:i':
      case 'w:u':
        if (open && run && inRunProps) {
          const on = switchedOn(attributes);
          if (name === 'w:b') run.bold = on;
          else if (name === 'w:i') run.italic = on;
          else run.underline = on;
        }
        break;
      case 'w:t':
        if (!empty) inText = open && run !== null;
        break;
      case 'w:tab':
        if (open && run && !inRunProps) add('\t');
        break;
      case 'w:br':
      case 'w:cr':
        if (open && run && !inRunProps) add('\n');
        break;
      default:
        break;
    }
  }
  return body;
}

/** Every text the document shows, in order: what the viewer's find searches. */
export function docText(blocks: readonly DocBlock[]): string {
  return blocks
    .map((block) =>
      block.type === 'p'
        ? block.runs.map((r) => r.text).join('')
        : block.rows.map((row) => row.map((cell) => docText(cell)).join('')).join(''),
    )
    .join('');
}
