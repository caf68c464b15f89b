// The reading of a file's confirmed page batch: one `material_transcribe` call with `batch` and
// the pages to read, answered from the core's own stored, painted pages. The page sends no
// picture on this road. After a failed call the file list is read again, since the core may have
// saved some pages before it failed.
import { normalizeError } from '../../bridge/errors';
import type { MaterialRecord } from '../../bridge/records';
import { hasBatch } from '../scans';

interface BatchPage {
  n: number;
  excluded: boolean;
}

/** The pages of the file's confirmed batch; none without a batch. */
export function batchPages(file: MaterialRecord): BatchPage[] {
  const batch = file['batch'];
  const pages = typeof batch === 'object' && batch !== null ? (batch as { pages?: unknown }).pages : undefined;
  if (!Array.isArray(pages)) return [];
  return pages
    .filter(
      (p: unknown): p is { n: number; excluded?: unknown } =>
        typeof p === 'object' &&
        p !== null &&
        Number.isInteger((p as { n?: unknown }).n) &&
        (p as { n: number }).n >= 1,
    )
    .map((p) => ({ n: p.n, excluded: p.excluded === true }));
}

/** The pages one batch call reads: the batch pages not excluded and not before `first`, in order. */
export function pagesToRead(file: MaterialRecord, first: number): number[] {
  const pages = batchPages(file)
    .filter((p) => !p.excluded && p.n >= first)
    .map((p) => p.n);
  return [...new Set(pages)].sort((a, b) => a - b);
}

/** Every page of the batch that is sent lies at or below `readUpTo`: the file counts as read,
 *  also when it has pages that were never in the batch. */
export function batchAllRead(file: MaterialRecord, readUpTo: number): boolean {
  const sent = batchPages(file).filter((p) => !p.excluded);
  return sent.length > 0 && sent.every((p) => p.n <= readUpTo);
}

/** What "보내기" of a confirmed review starts: the masked reading at once when the chosen AI
 *  reads pictures; otherwise the picture toast for a file still to be read (its batch is kept for
 *  later), nothing for any other. */
export function afterConfirm(file: MaterialRecord, readsPictures: boolean): 'read' | 'toast' | 'nothing' {
  if (readsPictures) return 'read';
  return file.status === 'needs-ai' ? 'toast' : 'nothing';
}

export interface BatchAnswer {
  material?: MaterialRecord;
  masked?: number;
  restored?: number;
  warnings?: unknown;
}

export interface BatchRoad {
  transcribe(input: Record<string, unknown>): Promise<unknown>;
  fileList(): Promise<unknown>;
  /** The running note of the reading. */
  running(note: string): void;
  /** The material (or the stored one) and its text taken again. */
  refresh(material: MaterialRecord | undefined): Promise<void>;
  /** The file as the page now holds it. */
  fileOf(): MaterialRecord | null;
  /** An answer's warnings shown as the loop shows them. */
  warnings(answer: BatchAnswer): void;
}

/** How a batch reading ended, in the loop's terms; null when the file has no batch to read. */
export interface BatchEnd {
  last: number;
  total: number;
  masked: number;
  restored: number;
  error: string | null;
  stopped: boolean;
}

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);
const upTo = (file: MaterialRecord | null) => (file && typeof file.readUpTo === 'number' ? file.readUpTo : 0);

/** Reads the batch of `file` from page `first` on in one call. */
export async function readBatch(road: BatchRoad, file: MaterialRecord, first: number): Promise<BatchEnd | null> {
  if (!hasBatch(file)) return null;
  const pages = pagesToRead(file, first);
  if (pages.length === 0) return null;
  const total = Math.max(1, typeof file.pages === 'number' ? file.pages : 1, ...pages);
  road.running(`AI가 읽는 중 · 0 / ${pages.length}쪽`);
  const ended = (now: MaterialRecord | null) => {
    const readTo = upTo(now);
    return batchAllRead(now ?? file, readTo) ? total : Math.min(readTo, total);
  };
  try {
    const answer = ((await road.transcribe({
      id: file.id,
      page: pages[0],
      total,
      image: '',
      parts: [],
      consentUnmasked: false,
      batch: true,
      pages,
    })) ?? {}) as BatchAnswer;
    road.warnings(answer);
    await road.refresh(answer.material);
    return {
      last: ended(road.fileOf()),
      total,
      masked: count(answer.masked),
      restored: count(answer.restored),
      error: null,
      stopped: false,
    };
  } catch (failed) {
    const normal = normalizeError(failed);
    // The core may have saved pages before it failed: the list says how far it got.
    let again: MaterialRecord | undefined;
    try {
      const files = await road.fileList();
      if (Array.isArray(files)) again = (files as MaterialRecord[]).find((f) => f?.id === file.id);
    } catch {
      // The file stays as the page held it.
    }
    await road.refresh(again);
    const stopped = normal.ai?.code === 'CANCELLED';
    return {
      last: ended(road.fileOf()),
      total,
      masked: 0,
      restored: 0,
      error: stopped ? null : normal.message,
      stopped,
    };
  }
}
