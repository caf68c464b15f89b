import { describe, expect, it } from 'vitest';
import {
  cell,
  paragraph,
  section,
  table,
  writeCompound,
  writeHwp,
  type HwpOptions,
} from '../../../../tests/support/hwpWriter.mjs';
import { readCompoundFile } from './compoundFile';
import { readHwp } from './index';
import {
  DAMAGED_BODY_NOTE,
  DAMAGED_TAIL_NOTE,
  DISTRIBUTION,
  DISTRIBUTION_NOTE,
  NO_BODY,
  NO_BODY_NOTE,
  NO_DIRECTORY,
  NO_FILE_HEADER,
  NOT_HWP,
  PASSWORD,
} from './hwpMessages';

const lines = (...texts: string[]) => section(...texts.map((text) => paragraph(0, text)));
const first = lines('첫째 문단', '둘째 문단');
const second = lines('셋째 문단');

// A section stream with its first bytes replaced by bytes that are no deflate data.
function damagedAtStart(stream: Uint8Array): Uint8Array {
  const out = Uint8Array.from(stream);
  out.fill(0xff, 0, Math.min(8, out.length));
  return out;
}

// The document's file with the stored bytes of one section replaced (same length or shorter).
function withSection(options: HwpOptions, index: number, change: (stored: Uint8Array) => Uint8Array) {
  const written = writeHwp(options);
  const place = written.streams[`BodyText/Section${index}`]!;
  const changed = change(written.stored[index]!);
  const bytes = Uint8Array.from(written.bytes);
  // Sections under the cut-off sit in the mini stream, which the writer lays out in order.
  expect(place.mini).toBe(false);
  bytes.set(changed, (place.start + 1) * written.sectorSize);
  return bytes;
}

// Paragraphs of varied syllables (from a fixed seed), so that their deflate data stays large.
function long(label: string, count: number) {
  let seed = label.charCodeAt(0);
  const syllable = () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return String.fromCharCode(0xac00 + (seed % 11172));
  };
  const words = () => Array.from({ length: 24 }, syllable).join('');
  return section(...Array.from({ length: count }, (_, i) => paragraph(0, `${label} ${i} 번째 ${words()}`)));
}

const outcome = async (bytes: Uint8Array) => {
  try {
    return await readHwp(bytes);
  } catch (error) {
    return { failure: (error as Error).message };
  }
};

describe('readHwp of HWP 5 documents', () => {
  const cases: Array<{ name: string; bytes: () => Uint8Array; read: unknown }> = [
    {
      name: 'compressed sections in order',
      bytes: () => writeHwp({ sections: [first, second] }).bytes,
      read: { text: '첫째 문단\n둘째 문단\n셋째 문단' },
    },
    {
      name: 'sections stored raw when the compressed bit is clear',
      bytes: () => writeHwp({ sections: [first, second], properties: 0 }).bytes,
      read: { text: '첫째 문단\n둘째 문단\n셋째 문단' },
    },
    {
      name: 'Section2 before Section10, and names not Section<digits> left out',
      bytes: () =>
        writeHwp({ sections: [lines('열'), lines('둘'), lines('딴')], names: ['Section10', 'Section2', 'Sections'] })
          .bytes,
      read: { text: '둘\n열' },
    },
    {
      name: 'the password bit',
      bytes: () => writeHwp({ sections: [first], properties: 3 }).bytes,
      read: { failure: PASSWORD },
    },
    {
      name: 'a distribution document with its preview',
      bytes: () => writeHwp({ sections: [first], properties: 5, preview: '미리 보기 글\0\0' }).bytes,
      read: { text: '미리 보기 글', note: DISTRIBUTION_NOTE },
    },
    {
      name: 'a distribution document without one',
      bytes: () => writeHwp({ sections: [first], properties: 4 }).bytes,
      read: { failure: DISTRIBUTION },
    },
    {
      name: 'no BodyText, with a preview',
      bytes: () => writeHwp({ body: false, preview: '앞부분' }).bytes,
      read: { text: '앞부분', note: NO_BODY_NOTE },
    },
    {
      name: 'no BodyText, and a preview of spaces and zeros counts as none',
      bytes: () => writeHwp({ body: false, preview: '  \0 \0\0' }).bytes,
      read: { failure: NO_BODY },
    },
    {
      name: 'no FileHeader',
      bytes: () => writeHwp({ sections: [first], fileHeader: false }).bytes,
      read: { failure: NO_FILE_HEADER },
    },
    {
      name: 'the second section damaged at its start keeps the first',
      bytes: () => withSection({ sections: [long('앞', 200), long('뒤', 200)] }, 1, damagedAtStart),
      read: {
        text: expect.stringMatching(/^앞 0 번째.*\n앞 199 번째[^\n]*$/su),
        note: DAMAGED_TAIL_NOTE,
      },
    },
    {
      name: 'the only section damaged, with a preview',
      bytes: () => withSection({ sections: [long('앞', 200)], preview: '미리 보기' }, 0, damagedAtStart),
      read: { text: '미리 보기', note: DAMAGED_BODY_NOTE },
    },
    {
      name: 'a 4096-byte-sector file reads like its 512-byte twin',
      bytes: () => writeHwp({ sections: [first, second], sectorShift: 12 }).bytes,
      read: { text: '첫째 문단\n둘째 문단\n셋째 문단' },
    },
  ];
  for (const c of cases) {
    it(c.name, async () => expect(await outcome(c.bytes())).toEqual(c.read));
  }

  it('keeps the beginning of a section whose deflate data is damaged three quarters in', async () => {
    const bytes = withSection({ sections: [long('앞', 50), long('뒤', 3000)] }, 1, (stored) => {
      const out = Uint8Array.from(stored);
      out.fill(0xff, Math.floor(out.length * 0.75), Math.floor(out.length * 0.75) + 64);
      return out;
    });
    const read = (await readHwp(bytes)) as { text: string; note?: string };
    expect(read.note).toBeUndefined();
    expect(read.text).toContain('앞 49 번째');
    expect(read.text).toContain('뒤 1499 번째');
  });
});

describe('readHwp of other files', () => {
  const hwpml =
    '<?xml version="1.0"?><HWPML Version="2.8"><BODY><SECTION><P><TEXT><CHAR>한 줄</CHAR></TEXT></P></SECTION></BODY></HWPML>';
  const utf16 = (text: string) => {
    const out = new Uint8Array(2 + text.length * 2);
    out.set([0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) new DataView(out.buffer).setUint16(2 + i * 2, text.charCodeAt(i), true);
    return out;
  };
  const cases: Array<[string, Uint8Array, unknown]> = [
    ['HWPML in UTF-16LE with its byte-order mark', utf16(hwpml), { text: '한 줄' }],
    ['HWPML in UTF-8 without one', new TextEncoder().encode(hwpml), { text: '한 줄' }],
    ['<HWPML after the 2,000th character', new TextEncoder().encode(' '.repeat(2000) + hwpml), { failure: NOT_HWP }],
    ['a ZIP named .hwp', Uint8Array.from([0x50, 0x4b, 0x03, 0x04, 0, 0, 0, 0]), { failure: NOT_HWP }],
    ['an empty file', new Uint8Array(0), { failure: NOT_HWP }],
    [
      'D0 CF and noise',
      Uint8Array.from({ length: 600 }, (_, i) => (i < 2 ? [0xd0, 0xcf][i]! : (i * 37) & 0xff)),
      { failure: NOT_HWP },
    ],
  ];
  for (const [name, bytes, read] of cases) {
    it(name, async () => expect(await outcome(bytes)).toEqual(read));
  }
});

describe('compound files', () => {
  it('reads the last stream through a DIFAT chain of two sectors', async () => {
    const written = writeHwp({ sections: [first], minFatSectors: 109 + 127 + 5 });
    expect(new DataView(written.bytes.buffer).getUint32(72, true)).toBe(2);
    expect(await readHwp(written.bytes)).toEqual({ text: '첫째 문단\n둘째 문단' });
  });

  it('reads a preview of 300 bytes back from the mini stream exactly', async () => {
    const preview = '가'.repeat(150);
    const written = writeHwp({ body: false, preview });
    expect(written.streams.PrvText).toMatchObject({ mini: true, size: 300 });
    expect(await readHwp(written.bytes)).toEqual({ text: preview, note: NO_BODY_NOTE });
  });

  it('lists each entry once in a tree that points back, and skips ids past the directory', async () => {
    const written = writeHwp({ sections: [first] });
    const view = new DataView(written.bytes.buffer);
    const slot = (id: number) => written.directoryStart + id * 128;
    const { id } = written.streams['BodyText/Section0']!;
    // The section's right sibling points back at the root, its left past the directory.
    view.setUint32(slot(id) + 72, 0, true);
    view.setUint32(slot(id) + 68, 4000, true);
    expect(await readHwp(written.bytes)).toEqual({ text: '첫째 문단\n둘째 문단' });
  });

  it('ends in a sentence when the header gives absurd sector sizes', async () => {
    for (const shift of [0, 40, 65535]) {
      const bytes = Uint8Array.from(writeHwp({ sections: [first] }).bytes);
      new DataView(bytes.buffer).setUint16(30, shift, true);
      expect(await outcome(bytes)).toEqual({ failure: NO_DIRECTORY });
    }
  });

  it('lists the entries before the cut of a file cut inside its directory', () => {
    const streams = Array.from({ length: 6 }, (_, i) => ({ name: `S${i}`, data: new Uint8Array(8) }));
    const written = writeCompound(streams);
    // The root and S0-S2 fill the first directory sector; the cut ends inside S4's slot.
    const cut = written.bytes.slice(0, written.directoryStart + 512 + 128 + 64);
    const file = readCompoundFile(cut);
    expect(file.kids(file.root).map((e) => e.name)).toEqual(['S0', 'S1', 'S2', 'S3']);
  });

  it('reads a looped FAT chain once and stops', async () => {
    const big = long('고리', 400);
    const written = writeHwp({ sections: [big], properties: 0 });
    const place = written.streams['BodyText/Section0']!;
    const view = new DataView(written.bytes.buffer);
    // The stream's second sector leads back to its first.
    const fatAt = (n: number) => 512 + n * 4;
    view.setUint32(fatAt(place.start + 1), place.start, true);
    const read = (await readHwp(written.bytes)) as { text: string };
    expect(read.text.startsWith('고리 0 번째')).toBe(true);
    expect(read.text).not.toContain('고리 399 번째');
  });

  it('fails without a first directory entry, and reads a name whose length counts the terminator', async () => {
    const written = writeCompound([{ name: 'FileHeader', data: new Uint8Array(256) }]);
    const cut = written.bytes.slice(0, written.directoryStart);
    expect(await outcome(cut)).toEqual({ failure: NO_DIRECTORY });
    // FileHeader found (properties 0: no compressed bit), no BodyText, no preview.
    expect(await outcome(written.bytes)).toEqual({ failure: NO_BODY });
  });
});

describe('section records', () => {
  const read = async (...records: Uint8Array[]) =>
    ((await readHwp(writeHwp({ sections: [section(...records)], properties: 0 }).bytes)) as { text: string }).text;

  it('flattens a table nested in a cell that holds text, and one in an empty cell', async () => {
    const nested = [
      table(3),
      cell(3, 0),
      paragraph(4, 'a'),
      cell(3, 0),
      paragraph(4, 'b'),
      cell(3, 1),
      paragraph(4, 'c'),
      cell(3, 1),
      paragraph(4, 'd'),
    ];
    expect(
      await read(table(1), cell(1, 0), paragraph(2, 'x'), ...nested, cell(1, 0), paragraph(2, 'y'), paragraph(0, '끝')),
    ).toBe('x / a | b / c | d | y\n끝');
    expect(await read(table(1), cell(1, 0), ...nested)).toBe('a | b / c | d');
  });

  it('skips an inline control of eight units and keeps the characters after it', async () => {
    expect(await read(paragraph(0, [3, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 3], '가나'))).toBe('가나');
  });

  it('reads a record with the long size whole and keeps what came before a cut record', async () => {
    const text = '가'.repeat(3000);
    const cutRecord = paragraph(0, '잘림').slice(0, 6);
    expect(await read(paragraph(0, text), paragraph(0, '다음'), cutRecord)).toBe(`${text}\n다음`);
  });

  it('starts no cell from a short list header or one deeper than the table, and drops empty rows', async () => {
    expect(await read(table(1), cell(1, 0, 11), paragraph(2, '밖'))).toBe('밖');
    expect(await read(table(1), cell(2, 0), paragraph(3, '밖'))).toBe('밖');
    expect(await read(table(1), cell(1, 0), cell(1, 0), cell(1, 1), paragraph(2, 'z'))).toBe('z');
  });

  it('gives each control its width and text', async () => {
    const wide = [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23];
    for (const unit of wide) {
      const shown = unit === 9 ? '\t' : '';
      expect(await read(paragraph(0, '가', [unit, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, unit], '나'))).toBe(
        `가${shown}나`,
      );
    }
    const narrow: Array<[number, string]> = [
      [0, ''],
      [10, '\n'],
      [13, ''],
      [24, ''],
      [29, ''],
      [30, ' '],
      [31, ' '],
    ];
    for (const [unit, shown] of narrow) expect(await read(paragraph(0, '가', [unit], '나'))).toBe(`가${shown}나`);
  });
});
