// Scan runs of picture files: the question of whose work a file is, the queue of runs (strictly
// one after another, in the order they were queued), the run itself page by page, stopping,
// looking again, and the runs resumed once per page life. A page's picture goes only to
// `scan_page`: page n + 1 is prepared while page n is sent, never more, and no picture is kept
// after its page was answered. The automatic starts after an add run in a chain of their own,
// one file after another, so a second add waits for the first one's question. Nothing here
// throws; failures end as toasts (unless the run is quiet) or as the answer of a quiet run.
import { normalizeError } from '../../bridge/errors';
import type { MaterialRecord, StudentRecord } from '../../bridge/records';
import type { PageEnv } from '../../pageEnv';
import type { PageStore } from '../../store';
import { materialSource, pdfPagesModule, preparePictureFile, type PreparedPicture } from '../fileText';
import { hasOriginal, originalSize } from '../viewer';
import { openAsk } from './askStore';
import { dropJob, jobOf, putJob } from './jobsStore';
import { readScanRate, storeScanRate } from './scanRate';
import { openScanReview } from './scanReview';
import { baseName, failureToast, NO_OCR, runToast, summaryToast, type SummaryFacts } from './scanTexts';
import type { ScanAssign } from './whoSheet';

export const NO_ORIGINAL = '원본 파일이 없어요. 다시 넣어 주세요.';

/** What a finished run answers: the material and the report of `scan_finish`. */
export interface ScanOutcome {
  material: MaterialRecord;
  report: Record<string, unknown>;
}

/** A quiet run's answer: the outcome, or why there is none (`stopped` when the job went). */
export type ScanEnd = { ok: true; outcome: ScanOutcome } | { ok: false; stopped: boolean; message: string };

interface Bound {
  store: PageStore;
  env: PageEnv;
}

let bound: Bound | null = null;
// The run each queued or running file belongs to: a stop, or a new run, makes the old one's
// token stale, and a stale run ends without a word.
let runs = new Map<string, symbol>();
let chain: Promise<unknown> = Promise.resolve();
let addChain: Promise<unknown> = Promise.resolve();
let resumed = false;

const page = () => {
  if (!bound) throw new Error('scans not bound to the page store');
  return bound;
};
const state = () => page().store.getState();
const client = () => page().env.client;

const isPhoto = (file: Pick<MaterialRecord, 'scan' | 'kind'>) => file.scan !== 'scan' && file.kind !== 'pdf';
const fileOf = (id: string) => state().files.find((f) => f.id === id && !f.deletedAt) ?? null;
const isMaterial = (value: unknown): value is MaterialRecord =>
  typeof value === 'object' && value !== null && typeof (value as MaterialRecord).id === 'string';

// The stored scan state of a material, when it has one.
function storedScan(file: MaterialRecord): { step?: unknown; assign?: unknown } | null {
  const stored = file['scanState'];
  return typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : null;
}

// A material the core answered joins the shelf in place of the one held, its text kept.
function merge(material: unknown): void {
  if (isMaterial(material)) state().refreshFile(material, null);
}

/** Ties the scans to the page store and its environment, and resumes the runs left running once
 *  the first class opened; called once when the store is made. */
export function watchScans(store: PageStore, env: PageEnv): void {
  bound = { store, env };
  runs = new Map();
  chain = Promise.resolve();
  addChain = Promise.resolve();
  resumed = false;
  store.subscribe((now, before) => {
    if (resumed || !now.classId || now.classId === before.classId) return;
    resumed = true;
    void resumeScans();
  });
}

// The pictures of a file, page by page: a photo prepared once, a PDF opened for its pages.
async function openPictures(file: MaterialRecord): Promise<{
  total: number;
  page: (n: number) => Promise<PreparedPicture>;
  close: () => Promise<void>;
}> {
  const source = materialSource(client(), file.id, originalSize(file));
  if (isPhoto(file))
    return {
      total: 1,
      page: async () => preparePictureFile(new Blob([(await source.read(0, source.size)) as Uint8Array<ArrayBuffer>])),
      close: async () => undefined,
    };
  const { openPdfPages } = await pdfPagesModule();
  const pages = await openPdfPages(source);
  return { total: Math.max(1, pages.total), page: (n) => pages.page(n), close: () => pages.close() };
}

const pagesOf = (file: MaterialRecord) =>
  isPhoto(file) ? 1 : Math.max(1, typeof file.pages === 'number' ? Math.floor(file.pages) : 1);

async function rosterOf(file: MaterialRecord): Promise<StudentRecord[]> {
  const classId = typeof file.classId === 'string' && file.classId !== '' ? file.classId : state().classId;
  if (!classId) return [];
  try {
    const students = await client().studentList({ classId });
    if (!Array.isArray(students)) return [];
    return [...(students as StudentRecord[])].sort((a, b) => a.grade - b.grade || a.ban - b.ban || a.no - b.no);
  } catch {
    return [];
  }
}

/** "누구 과제인가요?" for a file: the assignment, or null when cancelled. */
export async function askWhoHandedIn(file: MaterialRecord): Promise<ScanAssign | null> {
  const roster = await rosterOf(file);
  return openAsk({ id: file.id, name: file.name ?? '', pages: pagesOf(file), roster });
}

/** A scan of a file: nothing when one is queued or running; the original must exist; the
 *  question, then the run queued (a cancelled question ends here). Answers once queued. */
export async function startScan(id: string): Promise<void> {
  if (jobOf(id)) return;
  const file = fileOf(id);
  if (!file) return;
  if (!hasOriginal(file)) return state().noteReading(id, NO_ORIGINAL);
  const assign = await askWhoHandedIn(file);
  if (!assign || jobOf(id)) return;
  void queueScan(id, assign);
}

/** Queues a run; it waits for the runs before it. A quiet run shows no toast; every run answers
 *  how it ended. */
export function queueScan(id: string, assign: ScanAssign, options: { quiet?: boolean } = {}): Promise<ScanEnd> {
  const file = fileOf(id);
  const token = Symbol(id);
  runs.set(id, token);
  putJob(id, { done: 0, total: file ? pagesOf(file) : 1, queued: true });
  const run = chain.then(() => runScan(id, assign, token, options.quiet === true));
  chain = run.catch(() => undefined);
  return run;
}

const stillOn = (id: string, token: symbol) => runs.get(id) === token;
const stoppedEnd = (): ScanEnd => ({ ok: false, stopped: true, message: '' });

/** One run: `scan_start`, the pages one by one (the next prepared meanwhile), `scan_finish`. */
export async function runScan(id: string, assign: ScanAssign, token: symbol, quiet: boolean): Promise<ScanEnd> {
  if (!stillOn(id, token)) return stoppedEnd();
  const { env } = page();
  const file = fileOf(id);
  if (!file) {
    runs.delete(id);
    dropJob(id);
    return { ok: false, stopped: false, message: NO_ORIGINAL };
  }
  const base = baseName(file.name ?? '');
  const started = env.now();
  let pictures: Awaited<ReturnType<typeof openPictures>> | null = null;
  let ahead: Promise<PreparedPicture> | null = null;
  try {
    merge(await client().scanStart({ id, assign }));
    if (!stillOn(id, token)) return stoppedEnd();
    pictures = await openPictures(file);
    const total = pictures.total;
    if (!stillOn(id, token)) return stoppedEnd();
    putJob(id, { done: 0, total, queued: false });
    const stored = readScanRate(env.storage);
    const toast = quiet ? null : state().notify(runToast(base, total, stored));
    let rate = 0;
    const open = pictures;
    let aheadReady = false;
    const prepare = (n: number) => {
      aheadReady = false;
      // The picture's bytes go to the web view while the page before is read, not when it is sent.
      const next = open.page(n).then((picture) => {
        picture.image.asBlob();
        return picture;
      });
      next.then(
        () => {
          aheadReady = true;
        },
        () => undefined,
      );
      return next;
    };
    // The progress of the page last answered, when the next page was ready to go out before it.
    let progress: (() => void) | null = null;
    ahead = prepare(1);
    for (let n = 1; n <= total; n++) {
      const picture = await (ahead ?? open.page(n));
      ahead = null;
      if (!stillOn(id, token)) return stoppedEnd();
      // The picture is dropped with this call's input once the page was answered.
      const answered = client().scanPage({ id, page: n, total, image: picture.image, parts: picture.parts });
      progress?.();
      progress = null;
      // The next page is drawn while this one is read; never more than these two.
      if (n < total) ahead = prepare(n + 1);
      await answered;
      if (!stillOn(id, token)) return stoppedEnd();
      const pageRate = (env.now() - started) / 1000 / n;
      rate = pageRate;
      progress = () => {
        putJob(id, { done: n, total, queued: false, ...(n >= 2 || total === 1 ? { rate: pageRate } : {}) });
        if (toast !== null && n >= 2) state().replaceNotice(toast, runToast(base, total - n, pageRate));
      };
      if (n === total || !aheadReady) {
        progress();
        progress = null;
      }
    }
    if (total >= 3) storeScanRate(env.storage, total, rate);
    const answer = (await client().scanFinish({ id })) as { material?: unknown; report?: unknown } | null;
    if (!stillOn(id, token)) return stoppedEnd();
    runs.delete(id);
    dropJob(id);
    const report = (typeof answer?.report === 'object' && answer.report !== null ? answer.report : {}) as Record<
      string,
      unknown
    >;
    merge(answer?.material);
    const material = isMaterial(answer?.material) ? answer.material : (fileOf(id) ?? file);
    if (!quiet) state().notify(summaryToast(base, report as SummaryFacts), '열기', () => void openScanReview(id));
    return { ok: true, outcome: { material, report } };
  } catch (error) {
    if (!stillOn(id, token)) return stoppedEnd();
    runs.delete(id);
    dropJob(id);
    try {
      merge(await client().scanStop(id));
    } catch {
      // The core forgets the session on its own; the failure stands as it is.
    }
    const message = failureToast(error);
    if (!quiet) state().notifyError(message);
    return { ok: false, stopped: false, message };
  } finally {
    await ahead?.catch(() => undefined);
    await pictures?.close().catch(() => undefined);
  }
}

/** "멈추기" / "살펴보기 멈추기": the job goes at once and the core is told. */
export async function stopScan(id: string): Promise<void> {
  runs.delete(id);
  dropJob(id);
  try {
    merge(await client().scanStop(id));
  } catch (error) {
    state().notifyError(normalizeError(error).message);
  }
}

/** "다시 읽기": the question again, on a PC that reads text. */
export async function lookAgain(id: string): Promise<void> {
  if (await state().readScanStatus()) await startScan(id);
  else state().notify(NO_OCR);
}

/** The automatic scan of a file just added as holding personal information: in a chain of its
 *  own, the scan status first, then the question. */
export function scanAfterAdd(id: string): Promise<void> {
  const next = addChain.then(async () => {
    if (await state().readScanStatus()) await startScan(id);
  });
  addChain = next.catch(() => undefined);
  return next;
}

/** Every material left at the step `running` whose original exists, queued again with its
 *  stored assignment; once per page life, after the first class opened, with OCR. */
export async function resumeScans(): Promise<void> {
  const left = state().files.filter((file) => {
    if (file.deletedAt || jobOf(file.id) || !hasOriginal(file)) return false;
    const stored = storedScan(file);
    return stored?.step === 'running' && typeof stored.assign === 'object' && stored.assign !== null;
  });
  // The scan status is asked only when there is something to resume.
  if (left.length === 0 || !(await state().readScanStatus())) return;
  for (const file of left) if (!jobOf(file.id)) void queueScan(file.id, storedScan(file)?.assign as ScanAssign);
}
