// The scan status of this PC: whether it can read text from pictures (`ocr`), asked once per page
// life with `scan_status` and kept. A failed call counts as no OCR.
import type { CommandClient } from '../../bridge/client';

export type ScanStatusReader = () => Promise<boolean>;

export function scanStatusReader(client: CommandClient): ScanStatusReader {
  let asked: Promise<boolean> | null = null;
  return () => {
    asked ??= client.scanStatus().then(
      (status) => (status as { ocr?: unknown } | null)?.ocr === true,
      () => false,
    );
    return asked;
  };
}
