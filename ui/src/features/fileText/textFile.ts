// Text files: at most the first 4 MiB are read. UTF-8 first; when that holds a replacement
// character the same bytes are read as EUC-KR (code page 949) instead, if the web view has that
// decoder. A leading byte-order mark goes. Bytes cut off at 4 MiB are decoded as a stream that is
// never finished, so a character whose bytes straddle the cut is dropped rather than turned into
// a replacement character (which would send every long Korean UTF-8 text to EUC-KR). Pure.

export const TEXT_READ_LIMIT = 4 * 1024 * 1024;

function decodeWith(label: string, bytes: Uint8Array, cut: boolean): string {
  const decoder = new TextDecoder(label);
  return cut ? decoder.decode(bytes, { stream: true }) : decoder.decode(bytes);
}

/** The text of a text file's first bytes; `cut` when the file goes on past them. */
export function decodeText(bytes: Uint8Array, cut: boolean): string {
  let text = decodeWith('utf-8', bytes, cut);
  if (text.includes('\uFFFD')) {
    try {
      text = decodeWith('euc-kr', bytes, cut);
    } catch {
      // No EUC-KR decoder here: the UTF-8 text stays.
    }
  }
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}
