// Byte sources: what the readers read a file through, {size, read(offset, length)}. A local file
// reads its own slices; a picked file (an upload the core holds) and a stored material are read
// from the core, never more than 16 MiB in one call: a longer read is made of consecutive pieces
// joined in order. No read passes the end of the source.
import type { CommandClient } from '../../bridge/client';

export const REMOTE_PIECE = 16 * 1024 * 1024;

export interface ByteSource {
  size: number;
  read(offset: number, length: number): Promise<Uint8Array>;
}

/** The part of [offset, offset + length) that lies inside a source of `size` bytes. */
function clampedLength(size: number, offset: number, length: number): number {
  if (offset >= size || length <= 0) return 0;
  return Math.min(length, size - offset);
}

export function fileSource(file: Blob): ByteSource {
  return {
    size: file.size,
    async read(offset, length) {
      const wanted = clampedLength(file.size, offset, length);
      if (wanted === 0) return new Uint8Array(0);
      return new Uint8Array(await file.slice(offset, offset + wanted).arrayBuffer());
    },
  };
}

/** A source read from the core in pieces of at most 16 MiB, one after another. */
export function remoteSource(
  size: number,
  readPiece: (offset: number, length: number) => Promise<ArrayBuffer>,
): ByteSource {
  return {
    size,
    async read(offset, length) {
      const wanted = clampedLength(size, offset, length);
      const out = new Uint8Array(wanted);
      let filled = 0;
      while (filled < wanted) {
        const piece = new Uint8Array(await readPiece(offset + filled, Math.min(REMOTE_PIECE, wanted - filled)));
        if (piece.length === 0) break;
        out.set(piece.subarray(0, wanted - filled), filled);
        filled += piece.length;
      }
      return filled === wanted ? out : out.subarray(0, filled);
    },
  };
}

export const uploadSource = (client: CommandClient, token: string, size: number) =>
  remoteSource(size, (offset, length) => client.uploadRange(token, offset, length));

export const materialSource = (client: CommandClient, id: string, size: number) =>
  remoteSource(size, (offset, length) => client.materialRange(id, offset, length));
