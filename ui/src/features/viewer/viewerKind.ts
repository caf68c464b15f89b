// Which view a stored file opens in: by the extension of its current version, else of its name
// (1 to 8 letters or digits after the last dot), lower-cased. Pure.
import type { FileVersion, MaterialRecord } from '../../bridge/records';

export type ViewerKind = 'pdf' | 'image' | 'text' | 'sheet' | 'doc';

const BY_EXTENSION: Readonly<Record<string, ViewerKind>> = {
  pdf: 'pdf',
  jpg: 'image',
  jpeg: 'image',
  png: 'image',
  gif: 'image',
  webp: 'image',
  bmp: 'image',
  txt: 'text',
  md: 'text',
  csv: 'text',
  tsv: 'text',
  xlsx: 'sheet',
  xlsm: 'sheet',
  xls: 'sheet',
  docx: 'doc',
};

const NAME_EXTENSION = /\.([\p{L}\p{N}]{1,8})$/u;

/** The version with the highest number, or null for a file without any. */
export function currentVersion(file: Pick<MaterialRecord, 'versions'>): FileVersion | null {
  const versions = Array.isArray(file.versions) ? file.versions : [];
  return versions.reduce<FileVersion | null>((latest, v) => (latest && latest.n >= v.n ? latest : v), null);
}

export function viewerExtension(file: Pick<MaterialRecord, 'versions' | 'name'>): string {
  const ext = currentVersion(file)?.ext;
  if (typeof ext === 'string' && ext !== '') return ext.replace(/^\./u, '').toLowerCase();
  return NAME_EXTENSION.exec(file.name ?? '')?.[1]?.toLowerCase() ?? '';
}

export function viewerKindOf(file: Pick<MaterialRecord, 'versions' | 'name'>): ViewerKind | null {
  return BY_EXTENSION[viewerExtension(file)] ?? null;
}

export const hasOriginal = (file: Pick<MaterialRecord, 'versions'>) =>
  Array.isArray(file.versions) && file.versions.length > 0;

/** The size to read of the current version (the file's own when the version has none). */
export function originalSize(file: Pick<MaterialRecord, 'versions' | 'size'>): number {
  const size = currentVersion(file)?.size ?? file.size ?? 0;
  return Number.isFinite(size) && size > 0 ? size : 0;
}

/** What the body of an open file is rebuilt on: its id and its number of versions. */
export const bodyKey = (file: Pick<MaterialRecord, 'id' | 'versions'>) =>
  `${file.id}:${Array.isArray(file.versions) ? file.versions.length : 0}`;

const MEDIA: Readonly<Record<string, string>> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
};

export const imageMediaType = (extension: string) => MEDIA[extension] ?? 'application/octet-stream';
