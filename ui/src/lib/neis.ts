// The NEIS length of a record text and the tidy form a text takes when it is copied into NEIS.
// NEIS weighs a character below U+0080 as one byte and every other character as three (a
// character outside the basic plane included, counted once), and a CR LF pair is one line break.
// Pure functions.

export interface NeisMeasure {
  chars: number;
  bytes: number;
}

/** The text with CR LF and a lone CR each turned into LF. */
export function unifyLineEnds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

export function neisMeasure(text: string): NeisMeasure {
  let chars = 0;
  let bytes = 0;
  for (const c of unifyLineEnds(text)) {
    chars += 1;
    bytes += c.codePointAt(0)! < 0x80 ? 1 : 3;
  }
  return { chars, bytes };
}

// Trailing blanks of a line that NEIS keeps but a teacher never means: spaces, tabs, no-break
// spaces and ideographic spaces.
const kTrailingBlanks = /[ \t\u00A0\u3000]+$/u;

/** The text ready to paste into NEIS: unified line ends, no trailing blanks on any line, no
 *  trailing line breaks. Leading spaces stay. */
export function neisTidy(text: string): string {
  const lines = unifyLineEnds(text)
    .split('\n')
    .map((line) => line.replace(kTrailingBlanks, ''));
  return lines.join('\n').replace(/\n+$/, '');
}
