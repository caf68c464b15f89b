// What a picture file's row, attachment card and menu item show of its AI reading. Pure.
import type { MaterialRecord } from '../../bridge/records';
import { partlyRead } from './attachPlan';
import { progressOf, NO_ORIGINAL } from './readNotes';
import { holdsPersonal } from './readPlan';
import { hasOriginal } from '../viewer';

export interface AiReading {
  running: boolean;
  note: string;
}

export interface ReadingFacts {
  reading: AiReading | undefined;
  /** The chosen AI reads pictures. */
  readsPictures: boolean;
  /** The toast of an AI that cannot. */
  pictureMessage: string;
  /** This PC masks names through a scan. */
  scanOcr: boolean;
}

export type RowReading =
  | { kind: 'running'; label: string }
  | { kind: 'read'; label: 'AI로 읽기' | '가리고 읽기'; disabled: boolean }
  | { kind: 'again'; title: string }
  | { kind: 'cannot'; title: string }
  | { kind: 'resume' }
  | null;

const needsAi = (file: MaterialRecord) => file.status === 'needs-ai' && file.aiRead !== true;

function runningLabel(prefix: string, note: string): string {
  const progress = progressOf(note);
  const left = /약 (\d+)분 남음/u.exec(note);
  return `${prefix}${progress ? ` ${progress.done}/${progress.total}` : ''}${left ? ` · 약 ${left[1]}분 남음` : ''}`;
}

export function rowReading(file: MaterialRecord, facts: ReadingFacts): RowReading {
  if (facts.reading?.running) return { kind: 'running', label: runningLabel('읽는 중', facts.reading.note) };
  const partly = partlyRead(file);
  if (!needsAi(file) && !partly) return null;
  if (!hasOriginal(file)) return { kind: 'again', title: NO_ORIGINAL };
  if (!facts.readsPictures) return { kind: 'cannot', title: facts.pictureMessage };
  if (partly) return { kind: 'resume' };
  const personal = holdsPersonal(file);
  // A confirmed batch is read masked from the core's painted pages; any other file starts a scan.
  return { kind: 'read', label: personal ? '가리고 읽기' : 'AI로 읽기', disabled: false };
}

/** The row's warning (no original, or an AI that cannot read pictures); null when none. */
export function readingProblem(file: MaterialRecord, facts: ReadingFacts): string | null {
  const state = rowReading(file, facts);
  return state?.kind === 'again' || state?.kind === 'cannot' ? state.title : null;
}

/** The row's tooltip: the name and, on a new line, the problem or the latest note. */
export function readingTooltip(file: MaterialRecord, facts: ReadingFacts, otherwise: string): string {
  const extra = readingProblem(file, facts) ?? (facts.reading?.note || null);
  return extra ? `${file.name ?? ''}\n${extra}` : otherwise;
}

/** The attachment card's state: while read "읽는 중 {a}/{b}"; a picture to be read shows the
 *  page count of a scan or nothing, "못 읽음" when this AI cannot read pictures; null for a file
 *  that is none of these (its card says what it says of any file). */
export function cardReading(file: MaterialRecord, facts: ReadingFacts): string | null {
  if (facts.reading?.running) return runningLabel('읽는 중', facts.reading.note);
  if (!needsAi(file) && !partlyRead(file)) return null;
  if (!facts.readsPictures) return '못 읽음';
  return file.scan === 'scan' && typeof file.pages === 'number' && file.pages > 0 ? `${file.pages}쪽` : '';
}

/** The file menu's `ai-read` item, or null when the file has none (not to be read, or being read). */
export function aiReadItem(
  file: MaterialRecord,
  facts: ReadingFacts,
  aiWorking: boolean,
  busyReason: string,
): { label: string; disabled: string | boolean } | null {
  if (!needsAi(file) || facts.reading?.running) return null;
  const personal = holdsPersonal(file);
  const label = personal ? '이 PC에서 가리고 읽기' : 'AI로 읽기';
  const problem = readingProblem(file, facts);
  if (problem) return { label, disabled: problem };
  if (aiWorking) return { label, disabled: busyReason };
  return { label, disabled: false };
}
