// What the print view of one student shows: the heading line, the date and, per section of the
// class in its order, the label, the byte count and the text. Pure.
import { formatNumber } from '../../lib/format';
import { neisMeasure } from '../../lib/neis';

export interface PrintSection {
  label: string;
  /** "{bytes} / {limit}바이트", "{bytes}바이트" without a limit, or null without text. */
  count: string | null;
  text: string | null;
}

export const NO_TEXT_YET = '아직 쓴 글이 없어요.';

/** "2026. 4. 1. 인쇄": today, without leading zeros. */
export function printedOn(now: Date): string {
  return `${now.getFullYear()}. ${now.getMonth() + 1}. ${now.getDate()}. 인쇄`;
}

export function printSection(label: string, limit: number, text: string): PrintSection {
  if (text.trim() === '') return { label, count: null, text: null };
  const bytes = formatNumber(neisMeasure(text).bytes);
  return { label, count: limit > 0 ? `${bytes} / ${formatNumber(limit)}바이트` : `${bytes}바이트`, text };
}
