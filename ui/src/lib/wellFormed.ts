/**
 * Texts as the core reads them: a lone half of a surrogate pair (left by cutting a text in the
 * middle of a character such as an emoji) becomes U+FFFD, so that no command fails on it.
 */

import { Base64Bytes } from './base64';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** `text` with every lone surrogate replaced by U+FFFD; well-formed texts come back unchanged. */
export function wellFormed(text: string): string {
  // The web view answers for the whole text at once (a picture's base64 is megabytes long).
  if ((text as { isWellFormed?: () => boolean }).isWellFormed?.()) return text;
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

/**
 * The JSON body of a command's arguments, every string in it well-formed. Arguments holding
 * `Base64Bytes` (a picture) become a `Blob` with those bytes in their places as JSON strings, so
 * that the megabytes are not copied into a text first; other bodies stay texts.
 */
export function commandBody(args: unknown): string | Blob {
  const held: Base64Bytes[] = [];
  // Made at the first bytes only: most commands hold none.
  let marker = '';
  const text = JSON.stringify(args, (_key, value: unknown) => {
    if (value instanceof Base64Bytes) {
      marker ||= `mrd-bytes-${Math.random().toString(36).slice(2)}-`;
      return `${marker}${held.push(value) - 1}`;
    }
    return typeof value === 'string' ? wellFormed(value) : value;
  });
  if (held.length === 0) return text;
  // Each marker stands in the text as a JSON string of its own; the bytes take its place between
  // its quotes. (Its random part keeps a text among the arguments from passing for one.)
  const parts: BlobPart[] = [];
  const found = new RegExp(`"${marker}(\\d+)"`, 'g');
  let from = 0;
  for (let m = found.exec(text); m; m = found.exec(text)) {
    parts.push(text.slice(from, m.index + 1), held[Number(m[1])]!.asBlob());
    from = m.index + m[0].length - 1;
  }
  parts.push(text.slice(from));
  return new Blob(parts, { type: 'application/json' });
}
