// Damaged files of every kind settle: each mutant of the fixtures ends in a text (perhaps with a
// note) or in one of the reader's sentences, never in another exception or an endless walk. The
// mutants come from a fixed seed; MRD_FUZZ_SEED replays another.
import { describe, expect, it } from 'vitest';
import { cell, fuzzSeed, paragraph, section, table, writeHwp } from '../../../../tests/support/hwpWriter.mjs';
import * as messages from './hwpMessages';
import { readHwp } from './index';

const SENTENCES = new Set(
  [
    messages.NOT_HWP,
    messages.NO_DIRECTORY,
    messages.NO_FILE_HEADER,
    messages.PASSWORD,
    messages.DISTRIBUTION,
    messages.NO_BODY,
    messages.NO_INFLATER,
    messages.NOT_INFLATED,
  ].map(String),
);

function generator(seed: number) {
  let state = seed >>> 0 || 1;
  return (below: number) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % below;
  };
}

const body = section(
  paragraph(0, '첫 문단'),
  table(1),
  cell(1, 0),
  paragraph(2, '가'),
  cell(1, 0),
  paragraph(2, '나'),
  paragraph(0, '끝 문단'),
);
const fixtures: Array<[string, Uint8Array]> = [
  ['compressed', writeHwp({ sections: [body, body], preview: '미리 보기' }).bytes],
  ['raw', writeHwp({ sections: [body], properties: 0 }).bytes],
  ['4096', writeHwp({ sections: [body], sectorShift: 12 }).bytes],
  [
    'hwpml',
    new TextEncoder().encode(
      '<HWPML><BODY><TABLE><ROW><CELL><P><CHAR>가</CHAR></P></CELL></ROW></TABLE></BODY></HWPML>',
    ),
  ],
];

function mutate(bytes: Uint8Array, next: (below: number) => number): Uint8Array {
  const out = Uint8Array.from(bytes);
  switch (next(5)) {
    case 0: // flipped bytes
      for (let i = next(16) + 1; i > 0; i--) {
        const at = next(out.length);
        out[at] = out[at]! ^ (1 << next(8));
      }
      return out;
    case 1: // a cut file
      return out.slice(0, next(out.length));
    case 2: {
      // a 32-bit word set to a loop, an end mark or a huge value
      const at = next(out.length - 4) & ~3;
      const values = [0, 1, at / 512, 0xfffffffa, 0xfffffffe, 0xffffffff, 0x7fffffff, next(2 ** 16)];
      new DataView(out.buffer).setUint32(at, values[next(values.length)]! >>> 0, true);
      return out;
    }
    case 3: {
      // a spliced run of another part of the file
      const from = next(out.length);
      const to = next(out.length);
      const length = next(600);
      out.set(bytes.subarray(from, from + length).subarray(0, out.length - to), to);
      return out;
    }
    default:
      // random bytes over a stretch
      for (let i = next(out.length), end = Math.min(out.length, i + next(300)); i < end; i++) out[i] = next(256);
      return out;
  }
}

describe('damaged files', () => {
  const seed = fuzzSeed(20261218);
  it(`settle with a text or a sentence (seed ${seed})`, async () => {
    const next = generator(seed);
    for (const [name, bytes] of fixtures) {
      for (let round = 0; round < 400; round++) {
        const mutant = mutate(bytes, next);
        try {
          const read = await readHwp(mutant);
          expect(typeof read.text, `${name} mutant ${round}`).toBe('string');
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          if (!SENTENCES.has(message)) {
            throw new Error(`${name} mutant ${round} (seed ${seed}) failed with: ${message}`);
          }
        }
      }
    }
  }, 60000);
});
