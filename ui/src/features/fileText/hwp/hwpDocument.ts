// The HWP reader's entry: an HWP 5 compound file (FileHeader with its properties word at bytes
// 36-39: bit 0 compressed sections, bit 1 a password, bit 2 a distribution document; PrvText, the
// preview in UTF-16LE; BodyText/Section<n>, the sections), or an HWPML text (UTF-16LE after FF FE,
// else UTF-8), or a refusal. A document read only in part answers its text with a note.
import { readCompoundFile, type CompoundEntry, type CompoundFile } from './compoundFile';
import {
  DAMAGED_BODY_NOTE,
  DAMAGED_TAIL_NOTE,
  DISTRIBUTION,
  DISTRIBUTION_NOTE,
  failure,
  NO_BODY,
  NO_BODY_NOTE,
  NO_FILE_HEADER,
  NOT_HWP,
  PASSWORD,
} from './hwpMessages';
import { readHwpml } from './hwpml';
import { inflateRaw } from './inflateRaw';
import { hwpSectionText } from './sectionRecords';

export interface HwpText {
  text: string;
  note?: string;
}

const COMPRESSED = 1;
const LOCKED = 2;
const DISTRIBUTED = 4;
const SECTION = /^Section(\d+)$/u;

const utf16 = new TextDecoder('utf-16le');
const utf8 = new TextDecoder('utf-8');

function previewOf(file: CompoundFile, top: readonly CompoundEntry[]): string {
  const entry = top.find((e) => e.name === 'PrvText');
  if (!entry) return '';
  // Trailing zero characters and white space go, however they mix.
  return utf16
    .decode(file.read(entry))
    .replace(/[\s\0]+$/u, '')
    .trim();
}

export async function readHwpCompound(bytes: Uint8Array): Promise<HwpText> {
  const file = readCompoundFile(bytes);
  const top = file.kids(file.root);
  const header = top.find((e) => e.name === 'FileHeader');
  if (!header) throw failure(NO_FILE_HEADER);
  const head = file.read(header);
  const properties = head.length >= 40 ? new DataView(head.buffer, head.byteOffset).getUint32(36, true) : 0;
  if (properties & LOCKED) throw failure(PASSWORD);
  const preview = previewOf(file, top);
  const body = top.find((e) => e.name === 'BodyText');
  const distributed = (properties & DISTRIBUTED) !== 0;
  if (distributed || !body) {
    if (preview !== '') return { text: preview, note: distributed ? DISTRIBUTION_NOTE : NO_BODY_NOTE };
    throw failure(distributed ? DISTRIBUTION : NO_BODY);
  }
  const sections = file
    .kids(body)
    .map((entry) => ({ entry, number: SECTION.exec(entry.name)?.[1] }))
    .filter((s): s is { entry: CompoundEntry; number: string } => s.number !== undefined)
    .sort((a, b) => Number(a.number) - Number(b.number));
  const texts: string[] = [];
  for (const { entry } of sections) {
    try {
      const stored = file.read(entry);
      texts.push(hwpSectionText(properties & COMPRESSED ? await inflateRaw(stored) : stored));
    } catch (error) {
      const sofar = texts.join('\n');
      if (sofar.trim() !== '') return { text: sofar, note: DAMAGED_TAIL_NOTE };
      if (preview !== '') return { text: preview, note: DAMAGED_BODY_NOTE };
      throw error;
    }
  }
  return { text: texts.join('\n') };
}

/** The text of an `.hwp` file; fails with one Korean sentence. */
export async function readHwp(bytes: Uint8Array): Promise<HwpText> {
  if (bytes[0] === 0xd0 && bytes[1] === 0xcf) return readHwpCompound(bytes);
  const text = bytes[0] === 0xff && bytes[1] === 0xfe ? utf16.decode(bytes) : utf8.decode(bytes);
  if (/<HWPML\b/u.test(text.slice(0, 2000))) return { text: readHwpml(text) };
  throw failure(NOT_HWP);
}
