// A test-only PDF writer: documents of text pages, written from the PDF format's own rules for the
// page's reader tests and benchmarks. ASCII pages use the standard Helvetica font; Korean pages a
// Type0 font on the predefined CMap UniKS-UCS2-H with Adobe-Korea1, not embedded, so their text
// comes out only through the character maps the page ships.
//
//   asciiPdf([['line', 'line'], ['page 2']])   koreanPdf([['가나다', 'ABC']])
const encoder = new TextEncoder();

const escapeText = (text) => text.replace(/[\\()]/g, (c) => `\\${c}`);
const ucs2Hex = (text) => [...text].map((c) => c.charCodeAt(0).toString(16).padStart(4, '0').toUpperCase()).join('');

function contentOf(lines, show) {
  const ops = ['BT', '/F1 12 Tf', '14 TL', '72 760 Td'];
  for (const line of lines) ops.push(`${show(line)} Tj`, 'T*');
  ops.push('ET');
  return ops.join('\n');
}

// Objects are numbered from 1 in the order given; `pages` is the list of content streams.
function writePdf(fontObjects, contents) {
  const objects = [];
  const add = (text) => objects.push(text) && objects.length;
  const catalog = add('');
  const pagesId = add('');
  const fontIds = fontObjects.map((make) => add(make));
  const font = fontIds[0];
  const pageIds = [];
  for (const content of contents) {
    const stream = add(`<< /Length ${encoder.encode(content).length} >>\nstream\n${content}\nendstream`);
    pageIds.push(
      add(
        `<< /Type /Page /Parent ${pagesId} 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${stream} 0 R >>`,
      ),
    );
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pagesId} 0 R >>`;
  objects[pagesId - 1] =
    `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pageIds.length} >>`;
  // Font objects may name later objects by their place: "$+1" is the object after this one.
  fontIds.forEach((id) => {
    objects[id - 1] = objects[id - 1].replaceAll('$+1', String(id + 1)).replaceAll('$+2', String(id + 2));
  });
  const parts = ['%PDF-1.7\n%\xE2\xE3\xCF\xD3\n'];
  const offsets = [];
  let length = parts[0].length;
  objects.forEach((body, i) => {
    offsets.push(length);
    const text = `${i + 1} 0 obj\n${body}\nendobj\n`;
    parts.push(text);
    length += encoder.encode(text).length;
  });
  const xref = [`xref\n0 ${objects.length + 1}\n`, '0000000000 65535 f \n'];
  for (const offset of offsets) xref.push(`${String(offset).padStart(10, '0')} 00000 n \n`);
  parts.push(...xref, `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${length}\n%%EOF\n`);
  // The header's binary mark is written as Latin-1 bytes, the rest is ASCII.
  const header = Uint8Array.from(parts[0], (c) => c.charCodeAt(0));
  const rest = encoder.encode(parts.slice(1).join(''));
  const out = new Uint8Array(header.length + rest.length);
  out.set(header);
  out.set(rest, header.length);
  return out;
}

/** Pages of ASCII lines in Helvetica. */
export function asciiPdf(pages) {
  return writePdf(
    ['<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'],
    pages.map((lines) => contentOf(lines, (line) => `(${escapeText(line)})`)),
  );
}

/** Pages of lines (Korean or not) in a non-embedded CID font over UniKS-UCS2-H. */
export function koreanPdf(pages) {
  return writePdf(
    [
      '<< /Type /Font /Subtype /Type0 /BaseFont /HYSMyeongJo-Medium /Encoding /UniKS-UCS2-H /DescendantFonts [$+1 0 R] >>',
      '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HYSMyeongJo-Medium /CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 2 >> /FontDescriptor $+1 0 R /DW 1000 >>',
      '<< /Type /FontDescriptor /FontName /HYSMyeongJo-Medium /Flags 6 /FontBBox [0 -148 1001 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>',
    ],
    pages.map((lines) => contentOf(lines, (line) => `<${ucs2Hex(line)}>`)),
  );
}

// Objects as text or as {dict, bytes} streams of binary data, numbered from 1 in order; object 1
// is the catalog. `trailer` adds entries to the trailer dictionary.
function writeBinaryPdf(objects, trailer = '') {
  const chunks = [Uint8Array.from('%PDF-1.7\n%\xE2\xE3\xCF\xD3\n', (c) => c.charCodeAt(0))];
  let length = chunks[0].length;
  const push = (bytes) => {
    chunks.push(bytes);
    length += bytes.length;
  };
  const offsets = [];
  objects.forEach((object, i) => {
    offsets.push(length);
    if (typeof object === 'string') {
      push(encoder.encode(`${i + 1} 0 obj\n${object}\nendobj\n`));
    } else {
      push(encoder.encode(`${i + 1} 0 obj\n<< ${object.dict} /Length ${object.bytes.length} >>\nstream\n`));
      push(object.bytes);
      push(encoder.encode('\nendstream\nendobj\n'));
    }
  });
  const xref = [`xref\n0 ${objects.length + 1}\n`, '0000000000 65535 f \n'];
  for (const offset of offsets) xref.push(`${String(offset).padStart(10, '0')} 00000 n \n`);
  push(
    encoder.encode(
      xref.join('') + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R${trailer} >>\nstartxref\n${length}\n%%EOF\n`,
    ),
  );
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/** Pages of ASCII lines in Helvetica, each with its own copy of one picture drawn below the text
 *  (`filter` "DCTDecode" for JPEG bytes, "JPXDecode" for JPEG 2000), `width` × `height` pixels of
 *  RGB, placed in a 400-point-wide box at (96, 200). The page objects come first, then the page
 *  contents, then the pictures, so a reader finds every page without reading any picture. */
export function picturePdf(pages, picture) {
  const count = pages.length;
  const pageId = (i) => 4 + i;
  const contentId = (i) => 4 + count + i;
  const imageId = (i) => 4 + 2 * count + i;
  const boxHeight = Math.round((400 * picture.height) / picture.width);
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${pages.map((_, i) => `${pageId(i)} 0 R`).join(' ')}] /Count ${count} >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  ];
  pages.forEach((_, i) =>
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 ${imageId(i)} 0 R >> >> /Contents ${contentId(i)} 0 R >>`,
    ),
  );
  for (const lines of pages) {
    const content = `${contentOf(lines, (line) => `(${escapeText(line)})`)}\nq 400 0 0 ${boxHeight} 96 200 cm /Im1 Do Q`;
    objects.push({ dict: '', bytes: encoder.encode(content) });
  }
  pages.forEach(() =>
    objects.push({
      dict: `/Type /XObject /Subtype /Image /Width ${picture.width} /Height ${picture.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /${picture.filter}`,
      bytes: picture.bytes,
    }),
  );
  return writeBinaryPdf(objects);
}

/** A scan: each page one JPEG ({bytes, width, height}) filling an A4 page of 595 × 842 points. */
export function scanPdf(pictures) {
  const count = pictures.length;
  const pageId = (i) => 3 + i;
  const contentId = (i) => 3 + count + i;
  const imageId = (i) => 3 + 2 * count + i;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${pictures.map((_, i) => `${pageId(i)} 0 R`).join(' ')}] /Count ${count} >>`,
  ];
  pictures.forEach((_, i) =>
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 ${imageId(i)} 0 R >> >> /Contents ${contentId(i)} 0 R >>`,
    ),
  );
  pictures.forEach(() => objects.push({ dict: '', bytes: encoder.encode('q 595 0 0 842 0 0 cm /Im1 Do Q') }));
  for (const picture of pictures)
    objects.push({
      dict: `/Type /XObject /Subtype /Image /Width ${picture.width} /Height ${picture.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode`,
      bytes: picture.bytes,
    });
  return writeBinaryPdf(objects);
}

/** A one-page ASCII PDF locked by the standard security handler with a user password the
 *  reader does not have (its /U entry matches no password), so a reader asks for one. */
export function lockedPdf() {
  const content = contentOf(['locked'], (line) => `(${line})`);
  const zeros = '00'.repeat(32);
  const ones = '11'.repeat(32);
  return writeBinaryPdf(
    [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
      { dict: '', bytes: encoder.encode(content) },
      `<< /Filter /Standard /V 1 /R 2 /O <${ones}> /U <${zeros}> /P -4 >>`,
    ],
    ` /Encrypt 6 0 R /ID [<${'ab'.repeat(16)}> <${'ab'.repeat(16)}>]`,
  );
}
