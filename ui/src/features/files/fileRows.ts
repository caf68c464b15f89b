// What a shelf row shows of a file: its icon, its kind label, its name shortened in the middle,
// the meta line (version, pages or size, students named, names not on the roster, the AI's
// reading, "가리지 않음", the student of the view), its read state and its tooltip. Pure.
import type { FileVersion, MaterialRecord } from '../../bridge/records';
import { fileVersionLabel, formatSize } from '../../lib/format';
import { countMentions, unknownNames, whoCount, type NamedStudent } from '../../lib/namesInText';

export type FileIcon = 'scan' | 'image' | 'pdf' | 'hwp' | 'word' | 'excel' | 'text' | 'unknown';

const SHEET_NAME = /\.(xlsx|xls|xlsm)$/iu;

const KIND_LABELS: Readonly<Record<string, string>> = {
  pdf: 'PDF',
  hwp: '한글',
  hwpx: '한글',
  docx: '워드',
  sheet: '표',
  txt: '글',
  image: '사진',
};

export function kindLabel(file: Pick<MaterialRecord, 'scan' | 'name' | 'kind'>): string {
  if (file.scan === 'scan') return '스캔본';
  if (file.scan === 'image') return '사진';
  if (SHEET_NAME.test(file.name ?? '')) return '엑셀';
  return KIND_LABELS[file.kind ?? ''] ?? '파일';
}

export function fileIcon(file: Pick<MaterialRecord, 'scan' | 'name' | 'kind'>): FileIcon {
  if (file.scan === 'scan') return 'scan';
  if (file.scan === 'image' || file.kind === 'image') return 'image';
  if (SHEET_NAME.test(file.name ?? '') || file.kind === 'sheet') return 'excel';
  const byKind: Readonly<Record<string, FileIcon>> = { pdf: 'pdf', hwp: 'hwp', hwpx: 'hwp', docx: 'word', txt: 'text' };
  return byKind[file.kind ?? ''] ?? 'unknown';
}

export const SHORT_NAME = 34;

/** A name past 34 characters shortened in the middle with "…", its end (the extension) kept. */
export function shortName(name: string, most = SHORT_NAME): string {
  const chars = [...name];
  if (chars.length <= most) return name;
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 ? [...name.slice(dot)] : [];
  const tail = Math.max(extension.length + 4, Math.floor((most - 1) / 3));
  const head = most - 1 - tail;
  return `${chars.slice(0, head).join('')}…${chars.slice(chars.length - tail).join('')}`;
}

export interface RowContext {
  /** The file's stored text, when loaded. */
  text?: string;
  /** The roster of the class the file is counted against. */
  students: readonly NamedStudent[];
  /** The student of the view, when one is shown. */
  student?: NamedStudent | null;
}

export interface RowMeta {
  line: string;
  /** The view's student is named this often (the row is highlighted). */
  studentCount: number;
}

function currentVersion(file: MaterialRecord): FileVersion | null {
  const versions = Array.isArray(file.versions) ? file.versions : [];
  return versions.reduce<FileVersion | null>((latest, v) => (latest && latest.n >= v.n ? latest : v), null);
}

export function rowMeta(file: MaterialRecord, context: RowContext): RowMeta {
  const parts: string[] = [];
  const label = kindLabel(file);
  const versions = Array.isArray(file.versions) ? file.versions.length : 0;
  const version = versions > 1 ? currentVersion(file) : null;
  parts.push(version ? `${fileVersionLabel(version.n)} · ${version.label || label}` : label);
  const pages = typeof file.pages === 'number' ? file.pages : 0;
  const picture = file.kind === 'image' || file.scan === 'image';
  parts.push(pages > 0 && !picture ? `${pages}쪽` : formatSize(typeof file.size === 'number' ? file.size : 0));
  const text = context.text;
  if (text !== undefined) {
    parts.push(`학생 ${whoCount(text, context.students)}명`);
    if (file.personal === true) {
      const unknown = unknownNames(text, context.students).length;
      if (unknown > 0) parts.push(`명단에 없는 이름 ${unknown}개`);
    }
  }
  if (file.aiRead === true) {
    const upTo = typeof file.readUpTo === 'number' ? file.readUpTo : 0;
    parts.push(file.scan === 'scan' && pages > 0 && upTo < pages ? `AI가 ${upTo}/${pages}쪽 읽음` : 'AI가 읽음');
  }
  if (file.personal === false) parts.push('가리지 않음');
  let studentCount = 0;
  if (context.student && text !== undefined) {
    studentCount = countMentions(text, context.student, context.students);
    if (studentCount > 0) parts.push(`${context.student.name} ${studentCount}곳`);
  }
  return { line: parts.join(' · '), studentCount };
}

export type RowState =
  | { kind: 'ok' }
  | { kind: 'error'; message: string }
  | { kind: 'empty'; message: string }
  | { kind: 'needs-ai'; personal: boolean };

export function rowState(file: MaterialRecord): RowState {
  const note = typeof file.note === 'string' && file.note !== '' ? file.note : null;
  if (file.status === 'error') return { kind: 'error', message: note ?? '파일을 읽지 못했어요.' };
  if (file.status === 'empty') return { kind: 'empty', message: note ?? '읽지 못했어요' };
  if (file.status === 'needs-ai' && file.aiRead !== true) return { kind: 'needs-ai', personal: file.personal === true };
  return { kind: 'ok' };
}

/** The name and, on a new line, the problem or the latest note. */
export function rowTooltip(file: MaterialRecord): string {
  const name = file.name ?? '';
  const state = rowState(file);
  const extra = state.kind === 'error' || state.kind === 'empty' ? state.message : (file.note ?? '');
  return extra ? `${name}\n${extra}` : name;
}

/** The problem of a file, as its row's tooltip and its menu's first line say it; null when none. */
export function fileProblem(file: MaterialRecord): string | null {
  const state = rowState(file);
  return state.kind === 'error' || state.kind === 'empty' ? state.message : null;
}
