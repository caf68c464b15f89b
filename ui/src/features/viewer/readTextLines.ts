// The sentences and counts of the read-text sheet: the marks already in the stored text, the
// naming rule of the screen, the line for the original text, and the shown text cut at 30,000
// characters with up to 500 search marks. Pure.
import { particle } from '../../lib/hangul';
import { foldWithMap, foldedFind } from '../../lib/textFold';

export const SHOWN_LIMIT = 30_000;
export const MARK_LIMIT = 500;
export const HIDDEN_MARK = '[가림]';

export type ReadTarget = { kind: 'room'; classId: string; subject: boolean } | { kind: 'student'; name: string } | null;

export function countHidden(text: string): number {
  let count = 0;
  for (let at = text.indexOf(HIDDEN_MARK); at >= 0; at = text.indexOf(HIDDEN_MARK, at + HIDDEN_MARK.length)) count++;
  return count;
}

/** The line over the AI's text: the naming rule and the places hidden. */
export function aiLine(personal: boolean, target: ReadTarget, hidden: number, stored: string): string {
  if (!personal) return '가리지 않고 그대로 보내요.';
  const rule =
    target === null
      ? ''
      : target.kind === 'room'
        ? target.subject
          ? '학생은 학생07처럼 명단 순서 번호로 보내요.'
          : '학생은 학생07처럼 출석 번호로 보내요.'
        : `${particle(target.name, '은', '는')} 학생A, 다른 학생은 학생B·C…로 보내요.`;
  return `${rule} 전화번호·이메일도 가려요. 가린 곳 ${hidden + countHidden(stored)}곳.`;
}

export function originalLine(stored: string): string {
  const marks = countHidden(stored);
  return marks > 0 ? `가려서 읽은 곳 ${marks}곳은 원본에서 보세요.` : '이 PC에만 있어요.';
}

export interface ShownPiece {
  text: string;
  mark: boolean;
}

/** The NFC text cut at 30,000 characters ("\n…" when longer), in pieces marked where the search
 *  text (white space ignored) is found, at most 500 marks. */
export function shownPieces(source: string, search: string): ShownPiece[] {
  const nfc = source.normalize('NFC');
  const text = nfc.length > SHOWN_LIMIT ? nfc.slice(0, SHOWN_LIMIT) + '\n…' : nfc;
  const marks = search.trim() === '' ? [] : foldedFind(foldWithMap(text), search, MARK_LIMIT);
  const pieces: ShownPiece[] = [];
  let at = 0;
  for (const mark of marks) {
    if (mark.start > at) pieces.push({ text: text.slice(at, mark.start), mark: false });
    pieces.push({ text: text.slice(mark.start, mark.end), mark: true });
    at = mark.end;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at), mark: false });
  return pieces;
}
