// Reads the AI log month by month for the sheet: only the answer for the month asked last, while
// the sheet is open, is shown; an earlier or late answer is dropped.
import { isMissingCommand } from '../../bridge/errors';
import type { AiLogEntry } from './aiLogTexts';

export const LOG_UNREADABLE = '기록을 읽지 못했어요.';

export type LogView =
  | { month: string; phase: 'reading' }
  | { month: string; phase: 'read'; entries: AiLogEntry[] }
  | { month: string; phase: 'failed'; message: string };

export interface LogReader {
  read(month: string): Promise<void>;
  close(): void;
}

function failureText(error: unknown): string {
  if (typeof error === 'string' && error !== '' && !isMissingCommand(error)) return error;
  return LOG_UNREADABLE;
}

export function logReader(list: (month: string) => Promise<unknown>, show: (view: LogView) => void): LogReader {
  let asked = 0;
  let open = true;
  return {
    async read(month) {
      const ticket = ++asked;
      const current = () => open && ticket === asked;
      show({ month, phase: 'reading' });
      try {
        const entries = await list(month);
        // The core sends the month newest first; the sheet keeps that order.
        if (current()) show({ month, phase: 'read', entries: Array.isArray(entries) ? (entries as AiLogEntry[]) : [] });
      } catch (error) {
        if (current()) show({ month, phase: 'failed', message: failureText(error) });
      }
    },
    close() {
      open = false;
    },
  };
}
