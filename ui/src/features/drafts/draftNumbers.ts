// How the versions of a record draft are shown to the teacher: the draft numbers (초안 1, 초안 2,
// …) counted over distinct AI texts, which draft cards of a section stay open, the dots and the
// picker over the record editor, the label of the text in use, and the cleaning of an edited text.
// Pure functions; numbers are computed every time they are shown, never stored.

import type { DraftRecord } from '../../bridge/records';

export interface DraftNumber {
  n: number;
  versionId: string;
  at: string;
  text: string;
}

export interface DraftNumbers {
  list: DraftNumber[];
  byVersion: Record<string, number>;
  /** The number the current text comes from, or null. */
  inUse: number | null;
  /** The current text is not exactly the AI text of `inUse`. */
  edited: boolean;
}

const kNoNumbers: DraftNumbers = { list: [], byVersion: {}, inUse: null, edited: false };

/** The draft numbers of a draft: one per distinct AI text, in the order they were first written.
 *  Any other version leads back to the number that was running when its text first appeared. */
export function numberDrafts(draft: Pick<DraftRecord, 'current' | 'versions'> | null | undefined): DraftNumbers {
  const versions = draft?.versions ?? [];
  if (versions.length === 0) return kNoNumbers;
  const list: DraftNumber[] = [];
  const byVersion: Record<string, number> = {};
  const aiNumber = new Map<string, number>();
  const remembered = new Map<string, number | null>();
  let running: number | null = null;
  for (const version of versions) {
    if (version.source === 'ai') {
      let n = aiNumber.get(version.text);
      if (n === undefined) {
        n = list.length + 1;
        aiNumber.set(version.text, n);
        list.push({ n, versionId: version.id, at: version.at, text: version.text });
      }
      byVersion[version.id] = n;
      running = n;
      continue;
    }
    const key = `${version.source}\u0000${version.text}`;
    if (remembered.has(key)) running = remembered.get(key) ?? null;
    else remembered.set(key, running);
  }
  const current = draft?.current ?? '';
  const exact = aiNumber.get(current);
  if (exact !== undefined) return { list, byVersion, inUse: exact, edited: false };
  return { list, byVersion, inUse: running, edited: running !== null };
}

/** "초안 {n}에서 고침" or "초안 {n} 사용 중"; null when no number is in use. */
export function inUseLabel(numbers: DraftNumbers): string | null {
  if (numbers.inUse === null) return null;
  return numbers.edited ? `초안 ${numbers.inUse}에서 고침` : `초안 ${numbers.inUse} 사용 중`;
}

// --- Draft cards of one section in a conversation --------------------------------------------

export interface NumberedMessage<M> {
  message: M;
  /** The number of the message's version, or null. */
  n: number | null;
}

export interface CardPlan<M> {
  use: NumberedMessage<M> | null;
  live: NumberedMessage<M> | null;
  /** The messages folded away, in order. */
  folded: NumberedMessage<M>[];
}

/** Which cards of a section are open: the one in use, the live one and the last two; every other
 *  one is folded. No card is live while the section is being written. */
export function planCards<M>(
  messages: readonly NumberedMessage<M>[],
  inUse: number | null,
  writing: boolean,
): CardPlan<M> {
  let use: NumberedMessage<M> | null = null;
  if (inUse !== null) {
    for (const entry of messages) if (entry.n === inUse) use = entry;
  }
  const last = messages[messages.length - 1] ?? null;
  const live = writing ? null : (use ?? (last && last.n === null ? last : null));
  const shown = new Set<NumberedMessage<M>>(messages.slice(-2));
  if (use) shown.add(use);
  if (live) shown.add(live);
  return { use, live, folded: messages.filter((entry) => !shown.has(entry)) };
}

/** The label of a folded group: "이전 글 {count}개", "초안 {a}", "초안 {a}~{b}" or
 *  "초안 {a}~{b} 중 {count}개", then " 접힘 ▸" (closed) or " 접기 ▾" (open). */
export function foldLabel(folded: readonly NumberedMessage<unknown>[], open: boolean): string {
  const numbers = [...new Set(folded.map((entry) => entry.n).filter((n): n is number => n !== null))].sort(
    (a, b) => a - b,
  );
  let range: string;
  if (numbers.length === 0) range = `이전 글 ${folded.length}개`;
  else if (numbers.length === 1) range = `초안 ${numbers[0]}`;
  else {
    const a = numbers[0]!;
    const b = numbers[numbers.length - 1]!;
    range = b - a + 1 === numbers.length ? `초안 ${a}~${b}` : `초안 ${a}~${b} 중 ${numbers.length}개`;
  }
  return `${range} ${open ? '접기 ▾' : '접힘 ▸'}`;
}

// --- Dots and picker over the record editor --------------------------------------------------

/** The numbers shown as dots: the last five, or the number in use and the last four when the
 *  one in use is not among the last five. */
export function visibleDots(numbers: DraftNumbers): number[] {
  const all = numbers.list.map((entry) => entry.n);
  const lastFive = all.slice(-5);
  const inUse = numbers.inUse;
  if (inUse === null || lastFive.includes(inUse) || !all.includes(inUse)) return lastFive;
  return [inUse, ...all.slice(-4)];
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** "{M}월 {D}일 {HH:MM}" of a stored time in local time; "" when unreadable. */
export function draftTimeLabel(at: string): string {
  const time = new Date(at);
  if (Number.isNaN(time.getTime())) return '';
  return `${time.getMonth() + 1}월 ${time.getDate()}일 ${two(time.getHours())}:${two(time.getMinutes())}`;
}

/** The start of a text: white space collapsed, at most 18 characters, "…" when cut. */
export function textStart(text: string): string {
  const collapsed = text.replace(/\s+/gu, ' ').trim();
  const chars = [...collapsed];
  return chars.length > 18 ? `${chars.slice(0, 18).join('')}…` : collapsed;
}

export interface PickerEntry {
  n: number;
  label: string;
}

export interface DraftPicker {
  /** "…{count}" */
  button: string;
  /** "초안 {count}개" */
  title: string;
  /** The draft in use (null without one); a separator follows it. */
  inUse: PickerEntry | null;
  /** The other drafts, newest first. */
  others: PickerEntry[];
}

/** The picker beside the dots; only with more than five drafts. */
export function draftPicker(numbers: DraftNumbers): DraftPicker | null {
  const count = numbers.list.length;
  if (count <= 5) return null;
  const entry = (d: DraftNumber): PickerEntry => ({
    n: d.n,
    label: `초안 ${d.n} · ${draftTimeLabel(d.at)} · ${textStart(d.text)}`,
  });
  const used = numbers.list.find((d) => d.n === numbers.inUse) ?? null;
  const others = numbers.list
    .filter((d) => d !== used)
    .reverse()
    .map(entry);
  return { button: `…${count}`, title: `초안 ${count}개`, inUse: used ? entry(used) : null, others };
}

// --- Edit card --------------------------------------------------------------------------------

const kEdgeQuotes = /^["'\u201C\u201D]+|["'\u201C\u201D]+$/gu;

/** The text of the edit card as it is saved: one line, single spaces, no quotes around it, ending
 *  in ".", "!" or "?". A text that cleans to nothing is kept as typed. */
export function cleanEditedText(raw: string): string {
  let text = raw
    .replace(/\r\n?|\n/g, ' ')
    .replace(/\s+/gu, ' ')
    .trim();
  text = text.replace(kEdgeQuotes, '').trim();
  if (text === '') return raw;
  return /[.!?]$/u.test(text) ? text : `${text}.`;
}
