// Sending a dropped or pasted file to the core: `upload_begin` gives a token, then the file goes in
// 8 MiB slices by `upload_chunk`, strictly one after another (the core refuses a slice that does
// not start where the received bytes end); an empty file sends none. Each answered slice is
// reported with the bytes sent so far. An abort stops before the next slice. Any failure discards
// the token (that failure ignored) and the error stands.
import type { CommandClient } from '../../bridge/client';

export const CHUNK = 8 * 1024 * 1024;

export interface UploadOptions {
  onSent?: (sent: number) => void;
  signal?: AbortSignal;
}

const stopped = () => new DOMException('stopped', 'AbortError');

export async function uploadFile(client: CommandClient, file: Blob, options: UploadOptions = {}): Promise<string> {
  if (options.signal?.aborted) throw stopped();
  const token = await client.uploadBegin();
  try {
    for (let offset = 0; offset < file.size; offset += CHUNK) {
      if (options.signal?.aborted) throw stopped();
      const end = Math.min(file.size, offset + CHUNK);
      const bytes = new Uint8Array(await file.slice(offset, end).arrayBuffer());
      await client.uploadChunk(token, offset, bytes);
      options.onSent?.(end);
    }
    if (options.signal?.aborted) throw stopped();
    return token;
  } catch (error) {
    await client.uploadDiscard(token).catch(() => undefined);
    throw error;
  }
}
