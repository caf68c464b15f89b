// What the shelf row, the file menu, the attachment card and the message chip show of a file's
// scan, from the job of this page life and the material's own scan state. Pure.
import type { MaterialRecord } from '../../bridge/records';
import { scanBadge, type ScanJob } from './scanTexts';

function stored(file: MaterialRecord): { step?: unknown; pending?: unknown } | null {
  const state = file['scanState'];
  return typeof state === 'object' && state !== null ? (state as Record<string, unknown>) : null;
}

/** The file has a confirmed page batch. */
export const hasBatch = (file: MaterialRecord) => typeof file['batch'] === 'object' && file['batch'] !== null;

/** A scan is queued or running: a job of this page life, or the core's step `running`. */
export const scanRunning = (file: MaterialRecord, job?: ScanJob) =>
  job !== undefined || stored(file)?.step === 'running';

/** The scan waits for the teacher's review (no job runs for it). */
export const scanWaiting = (file: MaterialRecord, job?: ScanJob) =>
  job === undefined && stored(file)?.step === 'waiting';

export type RowScan =
  /** A job of this page life: its badge, a bar of its pages, "멈추기". */
  | { kind: 'running'; badge: string; done: number; total: number; queued: boolean }
  /** Left running by an earlier page life, not yet queued again. */
  | { kind: 'held'; badge: string }
  /** A button with its badge opening the review. */
  | { kind: 'waiting'; badge: string }
  | null;

export function rowScan(file: MaterialRecord, job: ScanJob | undefined): RowScan {
  const badge = scanBadge(job, stored(file));
  if (badge === null) return null;
  if (job) return { kind: 'running', badge, done: job.done, total: job.total, queued: job.queued };
  return stored(file)?.step === 'waiting' ? { kind: 'waiting', badge } : { kind: 'held', badge };
}

/** The attachment card's scan line: the running badge only. */
export const cardScan = (job: ScanJob | undefined): string | null => (job ? scanBadge(job, null) : null);

/** The file menu's scan items: `scan-stop` while a job runs; `ai-read` "확인하고 보내기" for a
 *  waiting scan; `look-again` when a scan waits or is done and the file holds personal
 *  information. */
export function scanMenu(
  file: MaterialRecord,
  job: ScanJob | undefined,
): { stop: boolean; review: boolean; lookAgain: boolean } {
  const waiting = scanWaiting(file, job);
  const personal = file.personal !== false;
  return { stop: job !== undefined, review: waiting, lookAgain: personal && !job && (waiting || hasBatch(file)) };
}
