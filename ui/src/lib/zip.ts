// ZIP packages (Word, HWPX) opened with JSZip, whose script is loaded with the first package
// opened rather than with the page: evaluating it took about 10 ms of every start.
import type JSZip from 'jszip';

export async function openZip(bytes: Uint8Array | ArrayBuffer): Promise<JSZip> {
  const { default: Zip } = await import('jszip');
  return Zip.loadAsync(bytes);
}
