// Picture attachments holding personal information on a PC that masks names through scans: each
// file in turn is ready when it has a confirmed page batch; otherwise it is scanned quietly and,
// when the scan waits for the teacher, shown painted in the review's confirm step. Nothing of a
// file leaves before the teacher confirmed its painted pages there. Never throws.
import type { MaterialRecord } from '../../bridge/records';
import {
  hasBatch,
  openScanReview,
  queueScan,
  scanJobOf,
  scanJobs,
  scanRunning,
  scanWaiting,
  type ScanJob,
} from '../scans';
import { hasOriginal } from '../viewer';
import { maskingLine, noOriginalLine, notMaskedLine, nothingLeftLine, unreadableLine } from './attachPlan';
import { pagesToRead } from './batchRead';

export interface AttachScanRoad {
  fileOf(id: string): MaterialRecord | null;
  /** The scan report of a file whose scan waits. */
  scanResult(id: string): Promise<unknown>;
  /** Replaces the message's live line. */
  progress(line: string): void;
  signal: AbortSignal;
}

export interface MaskedAttachments {
  /** The files whose confirmed batch is read. */
  ready: MaterialRecord[];
  /** A line for each file left out, or sent without some pages. */
  lines: string[];
}

/** Tells the live line of a file's scan job until the answer is given back. */
function watchJob(id: string, progress: (line: string) => void): () => void {
  const tell = (job: ScanJob | undefined) => {
    if (job) progress(maskingLine(job));
  };
  tell(scanJobOf(id));
  let last = scanJobOf(id);
  return scanJobs.subscribe((state) => {
    const job = state.jobs[id];
    if (job === last) return;
    last = job;
    tell(job);
  });
}

/** Waits until no scan job of this page life runs for the file. */
function jobGone(id: string, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (!scanJobOf(id) || signal.aborted) return resolve();
    const stop = scanJobs.subscribe((state) => {
      if (state.jobs[id] && !signal.aborted) return;
      stop();
      resolve();
    });
  });
}

const numbers = (value: unknown): number[] =>
  Array.isArray(value) ? value.filter((n): n is number => Number.isInteger(n)) : [];

/** The pages of a report that are still unreadable: those without marked areas. */
function unreadableOf(report: unknown, file: MaterialRecord): number[] {
  const stored = file['scanState'] as { marks?: { page?: unknown }[] } | undefined;
  const marked = new Set((Array.isArray(stored?.marks) ? stored.marks : []).map((m) => m?.page));
  const pages = numbers((report as { unreadable?: unknown } | null)?.unreadable);
  return [...new Set(pages)].filter((p) => !marked.has(p));
}

const pagesOf = (report: unknown, file: MaterialRecord) => {
  const n = (report as { pages?: unknown } | null)?.pages;
  return typeof n === 'number' && n > 0 ? n : typeof file.pages === 'number' && file.pages > 0 ? file.pages : 1;
};

/** One file: ready, or the line that says why it stays out. */
async function maskOne(road: AttachScanRoad, given: MaterialRecord): Promise<{ ready: boolean; line?: string }> {
  const name = given.name ?? '';
  const file = road.fileOf(given.id) ?? given;
  if (hasBatch(file)) return { ready: true };
  if (!hasOriginal(file)) return { ready: false, line: noOriginalLine(name) };
  let report: unknown = null;
  let now: MaterialRecord = file;
  const job = scanJobOf(file.id);
  if (scanWaiting(file, job)) {
    report = ((await road.scanResult(file.id)) as { report?: unknown } | null)?.report ?? null;
  } else {
    const stopWatching = watchJob(file.id, road.progress);
    try {
      if (scanRunning(file, job)) {
        // A scan already runs for it (or was left by an earlier page life): it is waited for.
        if (!job) return { ready: false, line: notMaskedLine(name) };
        await jobGone(file.id, road.signal);
        now = road.fileOf(file.id) ?? file;
        if (!scanWaiting(now)) return { ready: false, line: notMaskedLine(name) };
        report = ((await road.scanResult(file.id)) as { report?: unknown } | null)?.report ?? null;
      } else {
        const end = await queueScan(file.id, { kind: 'unknown' }, { quiet: true });
        if (!end.ok || !scanWaiting(end.outcome.material)) return { ready: false, line: notMaskedLine(name) };
        now = end.outcome.material;
        report = end.outcome.report;
      }
    } finally {
      stopWatching();
    }
  }
  if (road.signal.aborted) return { ready: false };
  now = road.fileOf(file.id) ?? now;
  const unreadable = unreadableOf(report, now);
  if (unreadable.length >= pagesOf(report, now)) return { ready: false, line: nothingLeftLine(name) };
  const confirmed = await openScanReview(file.id, { step: 'confirm', view: 'look', attachment: true });
  const after = road.fileOf(file.id);
  if (!confirmed || !after || !hasBatch(after)) return { ready: false, line: notMaskedLine(name) };
  const sent = pagesToRead(after, 1);
  if (sent.length === 0) return { ready: false, line: nothingLeftLine(name) };
  // The review may have searched the pages again (the teacher drew the number and name cells), so
  // the pages left out unmasked are those of the report it confirmed that do not go.
  const latest = await road
    .scanResult(file.id)
    .then((r) => (r as { report?: unknown } | null)?.report ?? null)
    .catch(() => null);
  const left = unreadableOf(latest ?? report, after).filter((p) => !sent.includes(p));
  return { ready: true, ...(left.length > 0 ? { line: unreadableLine(name, left.length) } : {}) };
}

/** The careful attachments one after another; a file that fails in any way stays out. */
export async function maskAttachments(
  road: AttachScanRoad,
  files: readonly MaterialRecord[],
): Promise<MaskedAttachments> {
  const ready: MaterialRecord[] = [];
  const lines: string[] = [];
  for (const file of files) {
    if (road.signal.aborted) break;
    let done: { ready: boolean; line?: string };
    try {
      done = await maskOne(road, file);
    } catch {
      done = { ready: false, line: notMaskedLine(file.name ?? '') };
    }
    if (done.ready) ready.push(road.fileOf(file.id) ?? file);
    if (done.line) lines.push(done.line);
  }
  return { ready, lines };
}
