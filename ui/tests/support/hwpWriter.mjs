// A writer of HWP test files, for the page's tests only: compound files (OLE2 structured storage)
// from a tree of storages and streams, the HWP 5 streams inside them (FileHeader, PrvText,
// BodyText/Section<n> records, deflated raw when the document says so) and the layout of what it
// wrote, so that a test can damage exactly the part it names. Written from the format's rules.
import { deflateRawSync } from 'node:zlib';

const FREE = 0xffffffff;
const END_OF_CHAIN = 0xfffffffe;
const FAT_SECTOR = 0xfffffffd;
const DIFAT_SECTOR = 0xfffffffc;
const NONE = 0xffffffff;
const CUT_OFF = 4096;
const MINI = 64;

const utf16 = (text) => {
  const out = new Uint8Array(text.length * 2);
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    out[i * 2] = unit & 0xff;
    out[i * 2 + 1] = unit >> 8;
  }
  return out;
};
const concat = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
};

// Ids of a balanced tree over `ids` in their order (the in-order listing is that order), or a
// chain to the right when `skew`.
function tree(ids, links, skew) {
  const build = (from, to) => {
    if (from >= to) return NONE;
    const mid = skew ? from : (from + to) >> 1;
    links.set(ids[mid], { left: build(from, mid), right: build(mid + 1, to) });
    return ids[mid];
  };
  return build(0, ids.length);
}

/**
 * Writes a compound file. `children`: [{ name, data } | { name, children }]. Options:
 * `sectorShift` (9 or 12), `minFatSectors` (more FAT sectors than needed, to make DIFAT
 * sectors), `skew` (directory trees as right chains). Answers { bytes, sectorSize, streams },
 * `streams` giving each stream's path ("BodyText/Section0") its { start, mini, size }.
 */
export function writeCompound(children, { sectorShift = 9, minFatSectors = 0, skew = false } = {}) {
  const sectorSize = 2 ** sectorShift;
  const perSector = sectorSize / 4;
  const entries = [{ name: 'Root Entry', type: 5, child: NONE }];
  const links = new Map();
  const streams = [];
  const place = (list, parent, prefix) => {
    const ids = [];
    for (const item of list) {
      const id = entries.length;
      ids.push(id);
      const entry = { name: item.name, type: item.children ? 1 : 2, child: NONE, path: prefix + item.name };
      entries.push(entry);
      if (item.children) place(item.children, entry, `${prefix}${item.name}/`);
      else streams.push({ entry, data: item.data });
    }
    parent.child = tree(ids, links, skew);
  };
  place(children, entries[0], '');

  // The mini stream first, then the regular streams, each in sectors of its own.
  const miniParts = [];
  const miniFat = [];
  for (const stream of streams.filter((s) => s.data.length < CUT_OFF)) {
    const count = Math.ceil(stream.data.length / MINI);
    const first = miniFat.length;
    for (let k = 0; k < count; k++) miniFat.push(k === count - 1 ? END_OF_CHAIN : first + k + 1);
    Object.assign(stream.entry, { start: count ? first : END_OF_CHAIN, size: stream.data.length, mini: true });
    const padded = new Uint8Array(count * MINI);
    padded.set(stream.data);
    miniParts.push(padded);
  }
  const miniStream = concat(miniParts);
  const sectorsOf = (length) => Math.ceil(length / sectorSize);
  const dirSectors = sectorsOf(entries.length * 128);
  const miniFatSectors = sectorsOf(miniFat.length * 4);
  const content = [
    dirSectors,
    miniFatSectors,
    sectorsOf(miniStream.length),
    ...streams.filter((s) => s.data.length >= CUT_OFF).map((s) => sectorsOf(s.data.length)),
  ];
  const used = content.reduce((a, b) => a + b, 0);
  let fatSectors = Math.max(1, minFatSectors);
  let difatSectors = 0;
  for (;;) {
    difatSectors = fatSectors > 109 ? Math.ceil((fatSectors - 109) / (perSector - 1)) : 0;
    const need = Math.ceil((used + fatSectors + difatSectors) / perSector);
    if (need <= fatSectors) break;
    fatSectors = need;
  }
  const total = fatSectors + difatSectors + used;
  const fat = new Array(fatSectors * perSector).fill(FREE);
  let next = 0;
  const allocate = (count, mark) => {
    const first = next;
    for (let i = 0; i < count; i++) fat[next + i] = mark ?? (i === count - 1 ? END_OF_CHAIN : next + i + 1);
    next += count;
    return count ? first : END_OF_CHAIN;
  };
  const fatStart = allocate(fatSectors, FAT_SECTOR);
  const difatStart = allocate(difatSectors, DIFAT_SECTOR);
  const dirStart = allocate(dirSectors);
  const miniFatStart = allocate(miniFatSectors);
  const miniStart = allocate(sectorsOf(miniStream.length));
  Object.assign(entries[0], { start: miniStream.length ? miniStart : END_OF_CHAIN, size: miniStream.length });
  for (const stream of streams.filter((s) => s.data.length >= CUT_OFF)) {
    Object.assign(stream.entry, {
      start: allocate(sectorsOf(stream.data.length)),
      size: stream.data.length,
      mini: false,
    });
  }

  const bytes = new Uint8Array((total + 1) * sectorSize);
  const view = new DataView(bytes.buffer);
  const u32 = (at, value) => view.setUint32(at, value >>> 0, true);
  const sectorAt = (n) => (n + 1) * sectorSize;
  bytes.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
  view.setUint16(24, 0x3e, true);
  view.setUint16(26, sectorShift === 12 ? 4 : 3, true);
  view.setUint16(28, 0xfffe, true);
  view.setUint16(30, sectorShift, true);
  view.setUint16(32, 6, true);
  if (sectorShift === 12) u32(40, dirSectors);
  u32(44, fatSectors);
  u32(48, dirStart);
  u32(56, CUT_OFF);
  u32(60, miniFatSectors ? miniFatStart : END_OF_CHAIN);
  u32(64, miniFatSectors);
  u32(68, difatSectors ? difatStart : END_OF_CHAIN);
  u32(72, difatSectors);
  const fatList = Array.from({ length: fatSectors }, (_, i) => fatStart + i);
  for (let i = 0; i < 109; i++) u32(76 + i * 4, fatList[i] ?? FREE);
  for (let d = 0; d < difatSectors; d++) {
    const base = sectorAt(difatStart + d);
    for (let j = 0; j < perSector - 1; j++) u32(base + j * 4, fatList[109 + d * (perSector - 1) + j] ?? FREE);
    u32(base + (perSector - 1) * 4, d === difatSectors - 1 ? END_OF_CHAIN : difatStart + d + 1);
  }
  fat.forEach((value, i) => u32(sectorAt(fatList[Math.floor(i / perSector)]) + (i % perSector) * 4, value));
  entries.forEach((entry, id) => {
    const at = sectorAt(dirStart) + id * 128;
    const name = utf16(entry.name);
    bytes.set(name, at);
    view.setUint16(at + 64, name.length + 2, true);
    bytes[at + 66] = entry.type;
    bytes[at + 67] = 1;
    const link = links.get(id) ?? { left: NONE, right: NONE };
    u32(at + 68, link.left);
    u32(at + 72, link.right);
    u32(at + 76, entry.child);
    u32(at + 116, entry.start ?? 0);
    u32(at + 120, entry.size ?? 0);
  });
  for (let i = entries.length; i < dirSectors * (sectorSize / 128); i++) {
    const at = sectorAt(dirStart) + i * 128;
    u32(at + 68, NONE);
    u32(at + 72, NONE);
    u32(at + 76, NONE);
  }
  miniFat.forEach((value, k) => u32(sectorAt(miniFatStart + Math.floor(k / perSector)) + (k % perSector) * 4, value));
  bytes.set(miniStream, sectorAt(miniStart));
  for (const stream of streams.filter((s) => s.data.length >= CUT_OFF))
    bytes.set(stream.data, sectorAt(stream.entry.start));
  const layout = Object.fromEntries(
    streams.map((s) => [
      s.entry.path,
      { start: s.entry.start, mini: s.entry.mini, size: s.entry.size, id: entries.indexOf(s.entry) },
    ]),
  );
  return { bytes, sectorSize, streams: layout, directoryStart: sectorAt(dirStart) };
}

/** One section record: tag, level and body, with the 4095 escape for long bodies. */
export function record(tag, level, body = new Uint8Array(0)) {
  const long = body.length >= 4095;
  const head = new Uint8Array(long ? 8 : 4);
  const view = new DataView(head.buffer);
  view.setUint32(0, (tag | (level << 10) | ((long ? 4095 : body.length) << 20)) >>> 0, true);
  if (long) view.setUint32(4, body.length, true);
  return concat([head, body]);
}

/** A paragraph's text record from 16-bit units (a string's characters, or numbers as given). */
export function paragraph(level, ...parts) {
  const units = parts.flatMap((part) =>
    typeof part === 'string' ? Array.from({ length: part.length }, (_, i) => part.charCodeAt(i)) : part,
  );
  const body = new Uint8Array(units.length * 2);
  units.forEach((unit, i) => new DataView(body.buffer).setUint16(i * 2, unit, true));
  return record(67, level, body);
}

export const table = (level) => record(77, level, new Uint8Array(4));

/** A list header that starts a cell of row `row`; `size` below 12 makes one that starts none. */
export function cell(level, row, size = 12) {
  const body = new Uint8Array(size);
  if (size >= 12) new DataView(body.buffer).setUint16(10, row, true);
  return record(72, level, body);
}

export const section = (...records) => concat(records);

/** The FileHeader stream: its signature and the properties word at bytes 36-39. */
export function fileHeader(properties) {
  const out = new Uint8Array(256);
  out.set(new TextEncoder().encode('HWP Document File'));
  new DataView(out.buffer).setUint32(32, 0x05000000, true);
  new DataView(out.buffer).setUint32(36, properties >>> 0, true);
  return out;
}

export const previewText = (text) => utf16(text);

/** Raw deflate of `bytes` by node's zlib, for the tests that need data of their own. */
export const deflateRaw = (bytes) => new Uint8Array(deflateRawSync(bytes));

/** The seed of the damaged-file run: MRD_FUZZ_SEED when set, else `fallback`. */
export const fuzzSeed = (fallback) => Number(process.env.MRD_FUZZ_SEED ?? fallback);

/**
 * An HWP 5 document. `sections`: section record bytes, deflated raw when `properties` has bit
 * 0; `names` names them (Section<i> unless given); `preview` adds PrvText; `body: false` leaves
 * BodyText out; `fileHeader: false` leaves FileHeader out. Other options go to writeCompound.
 */
export function writeHwp({
  sections = [],
  properties = 1,
  preview,
  body = true,
  names,
  fileHeader: withHeader = true,
  ...options
} = {}) {
  const stored = sections.map((s) => ((properties & 1) !== 0 ? new Uint8Array(deflateRawSync(s)) : s));
  const children = [];
  if (withHeader) children.push({ name: 'FileHeader', data: fileHeader(properties) });
  children.push({ name: 'DocInfo', data: new Uint8Array(16) });
  if (body)
    children.push({
      name: 'BodyText',
      children: stored.map((data, i) => ({ name: names?.[i] ?? `Section${i}`, data })),
    });
  if (preview !== undefined)
    children.push({ name: 'PrvText', data: typeof preview === 'string' ? previewText(preview) : preview });
  return { ...writeCompound(children, options), stored };
}
