// Labels the page writes the same way everywhere: stored times, today's date and month, numbers,
// file sizes and file versions. Times are shown in the PC's local time. Pure functions.

const kUnreadable = '-';

function two(n: number): string {
  return String(n).padStart(2, '0');
}

function readTime(stamp: string | null | undefined): Date | null {
  if (typeof stamp !== 'string' || stamp.trim() === '') return null;
  const time = new Date(stamp);
  return Number.isNaN(time.getTime()) ? null : time;
}

/** "MM-DD HH:mm" of a stored time, or "-" when it cannot be read. */
export function formatDateTime(stamp: string | null | undefined): string {
  const time = readTime(stamp);
  if (!time) return kUnreadable;
  return `${two(time.getMonth() + 1)}-${two(time.getDate())} ${two(time.getHours())}:${two(time.getMinutes())}`;
}

/** "YYYY-MM-DD HH:mm" of a stored time, or "-" when it cannot be read. */
export function formatFullDateTime(stamp: string | null | undefined): string {
  const time = readTime(stamp);
  if (!time) return kUnreadable;
  return `${time.getFullYear()}-${formatDateTime(stamp)}`;
}

/** "YYYY-MM-DD" of the given moment (now by default). */
export function todayText(now: Date = new Date()): string {
  return `${monthText(now)}-${two(now.getDate())}`;
}

/** "YYYY-MM" of the given moment (now by default). */
export function monthText(now: Date = new Date()): string {
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}`;
}

const kNumberFormat = new Intl.NumberFormat('ko-KR');

/** Digits grouped in thousands as the Korean locale writes them ("1,500"). */
export function formatNumber(n: number): string {
  return kNumberFormat.format(n);
}

/** "512 B", "15 KB", "3.4 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formatNumber(Math.round(bytes / 1024))} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The label of version n of a file: the original, then the edited copies counted from one. */
export function fileVersionLabel(n: number): string {
  if (n <= 1) return '원래 파일';
  if (n === 2) return '첫 번째 고친 파일';
  return `${n - 1}번째 고친 파일`;
}
