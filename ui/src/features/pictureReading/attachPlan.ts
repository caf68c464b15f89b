// Which picture attachments of a message are read before it goes, in which mode, and the lines
// about those left out. Pure.
import type { MaterialRecord } from '../../bridge/records';
import { minutesLeftTail } from '../scans';
import { holdsPersonal } from './readPlan';

export const cannotMaskLine = (names: readonly string[]) =>
  `${names.join(', ')} · 이 PC에서 이름을 가릴 수 없어 빼고 보냈어요`;
export const notMaskedLine = (name: string) => `${name} · 가리지 못해 빼고 보냈어요`;
export const noOriginalLine = (name: string) => `${name} · 원본이 없어 빼고 보냈어요`;
export const unreadableLine = (name: string, pages: number) => `${name} · ${pages}쪽은 가릴 수 없어 빼고 보냈어요`;
export const nothingLeftLine = (name: string) => `${name} · 가릴 수 없는 쪽뿐이라 빼고 보냈어요`;
export const SCAN_QUEUED = '이름 가릴 차례 기다리는 중';

/** The message's live line while an attachment's scan is queued or runs. */
export function maskingLine(job: { done: number; total: number; queued: boolean; rate?: number }): string {
  if (job.queued) return SCAN_QUEUED;
  return `이름 가리는 중 · ${job.done}/${job.total}쪽${minutesLeftTail(job.total - job.done, job.rate)}`;
}

/** A picture file whose reading stopped part way: `readUpTo` at least 1 and below its pages. */
export function partlyRead(file: Pick<MaterialRecord, 'readUpTo' | 'pages' | 'aiRead'>): boolean {
  const upTo = typeof file.readUpTo === 'number' ? file.readUpTo : 0;
  const pages = typeof file.pages === 'number' ? file.pages : 0;
  return file.aiRead === true && upTo >= 1 && upTo < pages;
}

/** An attachment the AI still has to read: a picture not read yet, or read part way. */
export const toRead = (file: MaterialRecord) =>
  (file.status === 'needs-ai' && file.aiRead !== true) || partlyRead(file);

export interface AttachSplit {
  /** Files without personal information, read as they are. */
  plain: MaterialRecord[];
  /** The others, masked or left out. */
  careful: MaterialRecord[];
}

export function splitAttachments(files: readonly MaterialRecord[]): AttachSplit {
  const pictures = files.filter(toRead);
  return {
    plain: pictures.filter((file) => !holdsPersonal(file)),
    careful: pictures.filter(holdsPersonal),
  };
}

/** What becomes of the careful files when they are not masked through scans one by one: with
 *  scan OCR each is left out (the scan road decides for itself); without it the core masks each
 *  page when this PC has OCR, else all are left out. */
export function carefulPlan(
  careful: readonly MaterialRecord[],
  scanOcr: boolean,
  ocr: boolean,
): { masked: MaterialRecord[]; lines: string[] } {
  if (careful.length === 0) return { masked: [], lines: [] };
  const name = (file: MaterialRecord) => file.name ?? '';
  if (scanOcr) return { masked: [], lines: careful.map((file) => notMaskedLine(name(file))) };
  if (ocr) return { masked: [...careful], lines: [] };
  return { masked: [], lines: [cannotMaskLine(careful.map(name))] };
}
