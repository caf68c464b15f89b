// File kinds, the core's material kinds, from a file's name: the extension after the last dot,
// lower-cased, and, for an extension the page does not know, the media type. Pure.

export type FileKind = 'pdf' | 'hwpx' | 'hwp' | 'docx' | 'sheet' | 'txt' | 'image' | 'other';

const BY_EXTENSION: Readonly<Record<string, FileKind>> = {
  pdf: 'pdf',
  hwpx: 'hwpx',
  hwp: 'hwp',
  docx: 'docx',
  xlsx: 'sheet',
  xls: 'sheet',
  xlsm: 'sheet',
  txt: 'txt',
  md: 'txt',
  csv: 'txt',
  tsv: 'txt',
  jpg: 'image',
  jpeg: 'image',
  png: 'image',
  gif: 'image',
  webp: 'image',
  heic: 'image',
  bmp: 'image',
};

/** The extension after the last dot, lower-cased; "" without a dot. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function fileKind(name: string, mediaType = ''): FileKind {
  const known = BY_EXTENSION[extensionOf(name)];
  if (known) return known;
  return mediaType.startsWith('image/') ? 'image' : 'other';
}
