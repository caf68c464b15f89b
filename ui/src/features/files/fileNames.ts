// Names and sentences of the shelf's file actions: the name without its extension, the name and
// filter a version is saved to the PC under, the name of a pasted file, the versions a file can
// go back to, and the notice of the personal flag. Pure.
import type { FileVersion, MaterialRecord } from '../../bridge/records';
import { fileVersionLabel } from '../../lib/format';
import { checkFileName, checkName, keepExtension } from '../../lib/names';

// The extension as the rename field keeps it: a final "." and 1 to 8 characters without "." or
// white space.
const EXTENSION = /\.[^.\s]{1,8}$/u;

export function stemOf(name: string): string {
  return name.replace(EXTENSION, '');
}

// Why a file's new name typed in the rename field is refused, checked as it will be stored (its
// old extension put back) against the other names of its folder; a name left empty is refused
// before that, since the extension alone is no name.
export function renameProblem(typed: string, oldName: string, others: readonly string[]): string | null {
  if (typed.trim() === '') return checkName(typed, others);
  return checkFileName(keepExtension(typed, oldName), others);
}

export function exportName(name: string, version: Pick<FileVersion, 'n' | 'ext'>): string {
  const edited = version.n > 1 ? `_고친파일${version.n - 1}` : '';
  const ext = version.ext ? `.${version.ext}` : '';
  return `${stemOf(name)}${edited}${ext}`;
}

export interface SaveFilter {
  name: string;
  extensions: string[];
}

/** The save dialog's filter; none for a version without an extension. */
export function exportFilter(ext: string | undefined): SaveFilter[] {
  return ext ? [{ name: `${ext.toUpperCase()} 파일`, extensions: [ext] }] : [];
}

const PICTURE_EXT: Readonly<Record<string, string>> = { 'image/jpeg': 'jpg' };
const pad = (n: number) => String(n).padStart(2, '0');

/**
 * The name a pasted or dropped file is added under. A picture without a name of its own (none, or
 * the browser's "image.{ext}") is named after the local time of the paste, with "-{k}" from the
 * second file of one paste on; another file without a name is "붙여 넣은 파일".
 */
export function pastedName(name: string, type: string, position: number, at: Date): string {
  const picture = type.startsWith('image/') || /^image\.[a-z0-9]+$/iu.test(name);
  const own = name !== '' && !/^image\.[a-z0-9]+$/iu.test(name);
  if (own) return name;
  if (!picture) return '붙여 넣은 파일';
  const ext = PICTURE_EXT[type] ?? (type.startsWith('image/') && type.length > 6 ? type.slice(6) : 'png');
  const time = `${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
  return `붙여 넣은 사진 ${time}${position > 1 ? `-${position}` : ''}.${ext}`;
}

export interface RestoreChoice {
  n: number;
  label: string;
}

function versionsOf(file: Pick<MaterialRecord, 'versions'>): FileVersion[] {
  return Array.isArray(file.versions) ? file.versions : [];
}

export function currentVersion(file: Pick<MaterialRecord, 'versions'>): FileVersion | null {
  return versionsOf(file).reduce<FileVersion | null>((top, v) => (top && top.n >= v.n ? top : v), null);
}

/** The two versions before the current one, newest first. */
export function restoreChoices(file: Pick<MaterialRecord, 'versions'>): RestoreChoice[] {
  const current = currentVersion(file);
  if (!current) return [];
  return versionsOf(file)
    .filter((v) => v.n < current.n && v.n >= current.n - 2)
    .sort((a, b) => b.n - a.n)
    .map((v) => ({ n: v.n, label: `${fileVersionLabel(v.n)}로 되돌리기` }));
}

export function personalToast(personal: boolean, readAgain: boolean): string {
  const said = personal ? '이 파일은 이름을 가려서 보내요.' : '이 파일은 가리지 않고 그대로 보내요.';
  return readAgain ? `${said} 다시 읽어 주세요.` : said;
}
