// A reader of compound files (OLE2 structured storage), the container of HWP 5 documents.
// Format: a 512-byte header (little-endian) names the sector size (2^u16 at 30), the mini-sector
// size (2^u16 at 32), the FAT sector count (44), the first directory sector (48), the mini-stream
// cut-off (56), the first mini-FAT sector (60) and its count (64), the first DIFAT sector (68) and
// the first 109 FAT sector numbers (from 76). Sector n starts at (n + 1) × sector size. The FAT
// chains sectors; the directory holds 128-byte entries whose `child`, `left` and `right` ids form
// one red-black tree per storage; streams under the cut-off live in the root's mini stream.
// Nothing is sized or looped by the header alone: table entries are looked up when a chain needs
// them, a read past the end is an end mark, and every walk stops at a sector it saw, at an end
// mark or at the end of the file. Pure.
import { failure, NO_DIRECTORY, NOT_HWP } from './hwpMessages';

export interface CompoundEntry {
  id: number;
  name: string;
  /** The entry's kind as written (storage, stream, root); read, never relied on. */
  type: number;
  left: number;
  right: number;
  child: number;
  start: number;
  size: number;
}

export interface CompoundFile {
  root: CompoundEntry;
  /** The children of a storage, in the tree's order, each once. */
  kids(entry: CompoundEntry): CompoundEntry[];
  /** A stream's bytes (zeros where the file ends before the stream does). */
  read(entry: CompoundEntry): Uint8Array;
}

/** Sector numbers from here on end a chain; a read past the end of the file gives this. */
const END = 0xfffffffa;
const DIFAT_LIMIT = 100_000;
const SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

export function readCompoundFile(bytes: Uint8Array): CompoundFile {
  if (bytes.length < 512 || SIGNATURE.some((b, i) => bytes[i] !== b)) throw failure(NOT_HWP);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u32 = (at: number) => (at >= 0 && at + 4 <= bytes.length ? view.getUint32(at, true) : END);
  const u16 = (at: number) => (at >= 0 && at + 2 <= bytes.length ? view.getUint16(at, true) : 0);

  const sectorSize = 2 ** u16(30);
  const miniSize = 2 ** u16(32);
  const fatCount = u32(44);
  const cutOff = u32(56);
  const perSector = Math.floor(sectorSize / 4);
  const sectorAt = (n: number) => (n + 1) * sectorSize;
  const inFile = (n: number) => sectorAt(n) < bytes.length;

  const fatSectors: number[] = [];
  for (let i = 0; i < 109 && fatSectors.length < fatCount; i++) fatSectors.push(u32(76 + i * 4));
  const seenDifat = new Set<number>();
  for (let difat = u32(68); fatSectors.length < fatCount && difat < END && !seenDifat.has(difat);) {
    if (seenDifat.size >= DIFAT_LIMIT || !inFile(difat)) break;
    seenDifat.add(difat);
    const base = sectorAt(difat);
    for (let j = 0; j < perSector - 1 && fatSectors.length < fatCount; j++) fatSectors.push(u32(base + j * 4));
    difat = u32(base + (perSector - 1) * 4);
  }

  // The entry of sector n in a table made of the sectors `table`.
  const entryOf = (table: readonly number[], n: number) => {
    if (perSector === 0) return END;
    const sector = table[Math.floor(n / perSector)];
    return sector === undefined ? END : u32(sectorAt(sector) + (n % perSector) * 4);
  };
  const chain = (start: number, next: (n: number) => number, within: (n: number) => boolean) => {
    const sectors: number[] = [];
    const seen = new Set<number>();
    for (let n = start; n < END && !seen.has(n) && within(n); n = next(n)) {
      seen.add(n);
      sectors.push(n);
    }
    return sectors;
  };
  const fatChain = (start: number) => chain(start, (n) => entryOf(fatSectors, n), inFile);

  // A stream can hold no more of the file than the file has: its copy is sized by that too.
  const copy = (
    size: number,
    sectors: readonly number[],
    unit: number,
    from: Uint8Array,
    at: (n: number) => number,
  ) => {
    const out = new Uint8Array(Math.min(size, from.length));
    let filled = 0;
    for (const n of sectors) {
      if (filled >= out.length) break;
      const take = Math.min(unit, out.length - filled);
      const start = at(n);
      out.set(from.subarray(start, start + take), filled);
      filled += take;
    }
    return out;
  };
  const readRegular = (start: number, size: number) => copy(size, fatChain(start), sectorSize, bytes, sectorAt);

  const entries: CompoundEntry[] = [];
  const slots = Math.floor(sectorSize / 128);
  for (const sector of fatChain(u32(48))) {
    for (let i = 0; i < slots; i++) {
      const at = sectorAt(sector) + i * 128;
      if (at + 128 > bytes.length) break;
      entries.push(readEntry(bytes, view, at, entries.length));
    }
  }
  const root = entries[0];
  if (!root) throw failure(NO_DIRECTORY);

  const miniStream = root.start >= END ? new Uint8Array(0) : readRegular(root.start, root.size);
  const miniFat = u32(64) >= 1 && u32(64) < END ? fatChain(u32(60)) : [];
  const inMini = (k: number) => k * miniSize < miniStream.length;
  const readMini = (start: number, size: number) =>
    copy(
      size,
      chain(start, (k) => entryOf(miniFat, k), inMini),
      miniSize,
      miniStream,
      (k) => k * miniSize,
    );

  return {
    root,
    kids(entry) {
      const listed: CompoundEntry[] = [];
      const entered = new Set<number>();
      const stack: Array<{ entry: CompoundEntry; leftDone: boolean }> = [];
      const enter = (id: number) => {
        const found = entries[id];
        if (!found || entered.has(id)) return;
        entered.add(id);
        stack.push({ entry: found, leftDone: false });
      };
      enter(entry.child);
      while (stack.length > 0) {
        const top = stack[stack.length - 1]!;
        if (!top.leftDone) {
          top.leftDone = true;
          enter(top.entry.left);
          continue;
        }
        stack.pop();
        listed.push(top.entry);
        enter(top.entry.right);
      }
      return listed;
    },
    read(entry) {
      return entry.size < cutOff ? readMini(entry.start, entry.size) : readRegular(entry.start, entry.size);
    },
  };
}

const utf16 = new TextDecoder('utf-16le');

function readEntry(bytes: Uint8Array, view: DataView, at: number, id: number): CompoundEntry {
  // The name length counts the terminating zero.
  const length = Math.min(Math.max(view.getUint16(at + 64, true) - 2, 0), 64) & ~1;
  return {
    id,
    name: utf16.decode(bytes.subarray(at, at + length)),
    type: bytes[at + 66] ?? 0,
    left: view.getUint32(at + 68, true),
    right: view.getUint32(at + 72, true),
    child: view.getUint32(at + 76, true),
    start: view.getUint32(at + 116, true),
    size: view.getUint32(at + 120, true),
  };
}
