// The AI usage log sheet's texts: the months it moves between, the provider names, the results
// and the durations. Pure functions.

/** One line of the monthly AI log (the fields the sheet reads). */
export interface AiLogEntry {
  at: string;
  requestId?: string;
  providerId?: string;
  model?: string;
  sectionKey?: string;
  replacementCount?: number;
  status?: string;
  durationMs?: number;
  [more: string]: unknown;
}

const two = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM" of the moment in local time. */
export function monthOf(now: Date): string {
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}`;
}

/** The month `by` months after (or before) the given "YYYY-MM". */
export function shiftMonth(month: string, by: number): string {
  const [year, m] = month.split('-').map(Number);
  const index = (year ?? 0) * 12 + ((m ?? 1) - 1) + by;
  return `${Math.floor(index / 12)}-${two((index % 12) + 1)}`;
}

/** "2026년 3월". */
export function monthLabel(month: string): string {
  const [year, m] = month.split('-');
  return `${year}년 ${Number(m)}월`;
}

const PROVIDERS: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude',
  'codex-cli': 'ChatGPT',
  'gemini-api': 'Gemini',
  'openai-compat': '무료 키',
  clipboard: '복사·붙이기',
};

export function providerName(id: string | undefined): string {
  return id && Object.hasOwn(PROVIDERS, id) ? (PROVIDERS[id] ?? id) : (id ?? '');
}

const RESULTS: Readonly<Record<string, string>> = {
  prepared: '준비함',
  sent: '보냄',
  completed: '받음',
  failed: '실패',
  cancelled: '멈춤',
};

/** "1초", "1분", "1분 1초": seconds rounded, at least one. */
export function durationText(ms: number): string {
  const seconds = Math.max(1, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds}초`;
  const rest = seconds % 60;
  return `${Math.floor(seconds / 60)}분${rest > 0 ? ` ${rest}초` : ''}`;
}

/** The result column: the status's word and, when the duration is known, " · " and it. */
export function resultText(entry: AiLogEntry): { text: string; bad: boolean } {
  const status = entry.status ?? '';
  const word = Object.hasOwn(RESULTS, status) ? (RESULTS[status] ?? status) : status;
  const duration = typeof entry.durationMs === 'number' ? ` · ${durationText(entry.durationMs)}` : '';
  return { text: `${word}${duration}`, bad: status === 'failed' };
}
