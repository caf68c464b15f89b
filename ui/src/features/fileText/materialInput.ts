// The material input handed to `material_add` for a file whose text the page read: its kind,
// size and pages, the status (`ok`, `empty`, `error`, `needs-ai`), a note and the normalised text
// (line ends unified, spaces and tabs before a line end removed, at most one blank line in a row,
// at most 200,000 characters). Building it never fails: a failed read is status `error` with the
// read's sentence, and a failure without Korean text is also written to the core's log.
import type { ByteSource } from './byteSource';
import { extractFileText } from './extractFileText';
import { fileKind, type FileKind } from './kinds';
import { errorText, hasHangul, readFileMessage } from './readMessages';

export const TEXT_CAP = 200_000;
const EMPTY_NOTE = '글자를 찾지 못했어요.';
const GARBLED_NOTE = '글자가 깨져 보여요';
const GARBLED_SAMPLE = 4000;

export interface MaterialInput {
  classId: string;
  name: string;
  kind: FileKind;
  size: number;
  pages: number;
  status: 'ok' | 'empty' | 'error' | 'needs-ai';
  note?: string;
  scan?: 'image' | 'scan';
  text: string;
}

export interface ReadableFile {
  name: string;
  size: number;
  /** The media type, when known. */
  type?: string;
  source: ByteSource;
}

export function normaliseText(text: string): string {
  const unified = text
    .replace(/\r\n?/gu, '\n')
    .replace(/[ \t]+\n/gu, '\n')
    .replace(/\n{3,}/gu, '\n\n');
  // Counted in characters, as the core counts the text it stores.
  const chars = [...unified];
  return chars.length > TEXT_CAP ? chars.slice(0, TEXT_CAP).join('') : unified;
}

const PLAIN = /[\uAC00-\uD7A3A-Za-z0-9.,()\-:%/[\]]/u;

export function looksGarbled(text: string): boolean {
  const sample = [...text.replace(/\s/gu, '')].slice(0, GARBLED_SAMPLE);
  if (sample.length === 0) return false;
  const plain = sample.filter((c) => PLAIN.test(c)).length;
  return plain < sample.length * 0.6;
}

export type WarnLog = (message: string) => void;

export async function buildMaterialInput(
  file: ReadableFile,
  classId: string,
  options: { name?: string; log?: WarnLog; signal?: AbortSignal } = {},
): Promise<MaterialInput> {
  const name = options.name ?? (file.name || '붙여 넣은 파일');
  const kind = fileKind(name, file.type ?? '');
  const base = { classId, name, kind, size: file.size, pages: 0 };
  let result;
  try {
    result = await extractFileText(file.source, kind, name, options.signal);
  } catch (error) {
    if (options.signal?.aborted) throw error;
    const own = errorText(error);
    if (!hasHangul(own)) options.log?.(`file read failed (${kind}): ${[...own].slice(0, 200).join('')}`);
    return { ...base, status: 'error', note: readFileMessage(kind, error), text: '' };
  }
  if ('needsAI' in result) {
    return { ...base, pages: result.pages ?? 0, status: 'needs-ai', scan: result.needsAI, text: '' };
  }
  const text = normaliseText(result.text);
  const pages = result.pages ?? 0;
  if (text.trim() === '') return { ...base, pages, status: 'empty', note: EMPTY_NOTE, text };
  const note = result.note ?? (looksGarbled(text) ? GARBLED_NOTE : undefined);
  return { ...base, pages, status: 'ok', ...(note ? { note } : {}), text };
}
