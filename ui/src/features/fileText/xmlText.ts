// The text of a Word or HWPX part: the XML cut at every paragraph end tag, the pieces joined by
// line feeds; empty tab elements (`w:tab` without attributes, `hp:tab` with any) become tabs;
// every other tag goes; &lt; &gt; &quot; &apos; and decimal character references are decoded,
// &amp; last, so "&amp;lt;" stays "&lt;". A reference to no character is left as written. Pure.

const TAB = /<w:tab\s*\/>|<hp:tab(?:\s[^>]*)?\/>/gu;
const TAG = /<[^>]*>/gu;

function codePointText(reference: string, digits: string): string {
  const value = Number(digits);
  const valid = Number.isSafeInteger(value) && value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
  return valid ? String.fromCodePoint(value) : reference;
}

export function decodeEntities(text: string): string {
  return text
    .replace(/&lt;/gu, '<')
    .replace(/&gt;/gu, '>')
    .replace(/&quot;/gu, '"')
    .replace(/&apos;/gu, "'")
    .replace(/&#(\d+);/gu, codePointText)
    .replace(/&amp;/gu, '&');
}

export function xmlText(xml: string, paragraphEnd: string): string {
  return xml
    .split(paragraphEnd)
    .map((piece) => decodeEntities(piece.replace(TAB, '\t').replace(TAG, '')))
    .join('\n');
}
