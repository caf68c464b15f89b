// What the page says of a scan run: the start toast and its rewrite, the summary toast, the
// failure toast, the shelf badge and the minutes left. Pure.

export interface ScanJob {
  done: number;
  total: number;
  /** Waiting for the scans before it. */
  queued: boolean;
  /** Seconds per page, once measured. */
  rate?: number;
}

/** The part of a material's stored scan state the shelf reads. */
export interface StoredScan {
  step?: unknown;
  pending?: unknown;
}

/** The groups and figures of a report the summary toast reads. */
export interface SummaryFacts {
  classWide?: boolean;
  batch?: boolean;
  unmatched?: string;
  stamped?: number;
  groups?: readonly { status?: string }[];
}

export const SCAN_PASSWORD =
  '암호를 푼 파일로 다시 넣어 주세요. PDF 보기 프로그램에서 「인쇄 → PDF로 저장」하면 암호 없는 파일이 돼요.';
export const SCAN_CANNOT_OPEN = '파일을 열지 못했어요. 다시 넣어 주세요.';
export const NO_OCR = '이 PC에서는 글자를 읽을 수 없어요.';
export const SCAN_RUNNING = '살펴보는 중이에요.';

const HANGUL = /[\uAC00-\uD7A3]/u;

/** The file name without its extension. */
export function baseName(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** k = max(1, ⌈pages × rate / 60⌉). */
export const minutesLeft = (pages: number, rate: number) => Math.max(1, Math.ceil((pages * rate) / 60));

/** " · 약 {k}분 남음" for the pages still to read at the given rate; empty without a rate or pages. */
export const minutesLeftTail = (pages: number, rate: number | null | undefined) =>
  rate != null && rate > 0 && pages > 0 ? ` · 약 ${minutesLeft(pages, rate)}분 남음` : '';

/** "{base} · 살펴보는 중", with the minutes for the pages still to read at the given rate. */
export const runToast = (base: string, pagesLeft: number, rate: number | null | undefined) =>
  `${base} · 살펴보는 중${minutesLeftTail(pagesLeft, rate)}`;

/** The summary toast of a finished run. */
export function summaryToast(base: string, report: SummaryFacts): string {
  if (report.classWide) return `${base} · 이름 ${report.stamped ?? 0}곳 학생 호칭으로`;
  if (!report.batch) return `${base} · 가림 끝`;
  if (report.unmatched) return `${base} · 가림 끝 · 학생 고르기`;
  const owned = (report.groups ?? []).filter((g) => g.status !== 'nobody');
  const check = owned.filter((g) => g.status !== 'auto').length;
  return `${base} · ${owned.length}명 맞춤${check > 0 ? ` · 확인 ${check}명` : ''}`;
}

/** The toast of a failed run: a locked PDF's own sentence, a Korean message as it is, else the
 *  plain one. */
export function failureToast(error: unknown): string {
  const name = typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  if (name === 'PasswordException') return SCAN_PASSWORD;
  const message =
    error instanceof Error
      ? error.message
      : typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
        ? (error as { message: string }).message
        : typeof error === 'string'
          ? error
          : '';
  return HANGUL.test(message) ? message : SCAN_CANNOT_OPEN;
}

/** The shelf badge: a job of this page life first, else the material's own scan state; null
 *  when there is no scan to show. */
export function scanBadge(job: ScanJob | undefined, stored: StoredScan | null | undefined): string | null {
  if (job) {
    if (job.queued) return '기다림';
    return `${job.done}/${job.total}쪽${minutesLeftTail(job.total - job.done, job.rate)}`;
  }
  if (stored?.step === 'running') return '기다림';
  if (stored?.step === 'waiting') {
    const pending = typeof stored.pending === 'number' && stored.pending > 0 ? stored.pending : 0;
    return pending > 0 ? `확인 기다림 · ${pending}명` : '확인 기다림';
  }
  return null;
}
