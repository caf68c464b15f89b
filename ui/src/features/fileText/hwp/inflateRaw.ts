// Raw deflate (no zlib header) through the web view's own decompression stream. The input goes in
// slices while a reader loop takes every chunk out as it comes: an errored stream drops what it
// still queues, so only output already taken survives a damaged tail. Streams are read with
// getReader() loops, never async iteration (not every web view has it).
import { failure, NO_INFLATER, NOT_INFLATED } from './hwpMessages';

const SLICE = 16 * 1024;

/** The inflated bytes; a failure after some output answers that output. Fails with a sentence
 *  when nothing came out or the web view has no decompression stream. */
export async function inflateRaw(data: Uint8Array): Promise<Uint8Array> {
  if (typeof DecompressionStream === 'undefined') throw failure(NO_INFLATER);
  const stream = new DecompressionStream('deflate-raw');
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  let failed = false;
  const reading = (async () => {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        chunks.push(value);
        total += value.length;
      }
    } catch {
      // a damaged stream: what was taken out stands
      failed = true;
    }
  })();
  const writing = (async () => {
    try {
      for (let at = 0; at < data.length; at += SLICE) await writer.write(data.slice(at, at + SLICE));
      await writer.close();
    } catch {
      // the reader learns of it too
    }
  })();
  await Promise.all([reading, writing]);
  if (failed && total === 0) throw failure(NOT_INFLATED);
  const out = new Uint8Array(total);
  let filled = 0;
  for (const chunk of chunks) {
    out.set(chunk, filled);
    filled += chunk.length;
  }
  return out;
}
