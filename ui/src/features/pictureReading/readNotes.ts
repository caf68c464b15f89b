// The notes of an AI reading: while it runs, and when it ends (stopped, broken off, or read
// through, with the names masked and restored), and the one warning a page answer shows. Pure.

export const READING = 'AI가 읽는 중';
export const READ_DONE = 'AI가 읽음';
export const STOPPED_AT_START = '읽다가 멈췄어요. 다시 누르면 처음부터 읽어요.';
export const NO_ORIGINAL = '원본 파일이 없어요. 다시 넣어 주세요.';

export const runningNote = (n: number, total: number) => `${READING} · ${n} / ${total}쪽`;

export interface ReadingEnd {
  /** The page the reading began at. */
  first: number;
  /** The last page read so far (also by earlier readings); 0 when none. */
  last: number;
  total: number;
  stopped: boolean;
  /** The error's message when the reading failed. */
  error: string | null;
  masked: number;
  restored: number;
}

export function finalNote(end: ReadingEnd): string {
  let note: string | null = null;
  if (end.last < 1 && end.first <= 1) note = end.stopped || end.error === null ? STOPPED_AT_START : end.error;
  else if (end.last < end.total)
    note = `${READ_DONE} · ${end.total}쪽 중 ${end.last}쪽까지 (${end.error !== null && !end.stopped ? '중간에 끊김' : '멈춤'})`;
  let tail = '';
  if (end.masked > 0) tail += ` · 이름 ${end.masked}곳 가림`;
  if (end.restored > 0) tail += ` · ${end.restored}곳 이름 되살림`;
  if (note === null) return `${READ_DONE}${tail}`;
  return `${note}${tail}`;
}

/** The "{a} / {b}쪽" of a running note. */
export function progressOf(note: string): { done: number; total: number } | null {
  const found = /(\d+) \/ (\d+)쪽/u.exec(note);
  return found ? { done: Number(found[1]), total: Number(found[2]) } : null;
}

/** The warning a page answer shows: only one with the code MODEL_UNAVAILABLE. */
export function shownWarning(warnings: unknown): string | null {
  if (!Array.isArray(warnings)) return null;
  const found = warnings.find(
    (w: unknown) =>
      typeof w === 'object' &&
      w !== null &&
      (w as { code?: unknown }).code === 'MODEL_UNAVAILABLE' &&
      typeof (w as { message?: unknown }).message === 'string',
  ) as { message: string } | undefined;
  return found && found.message !== '' ? found.message : null;
}
