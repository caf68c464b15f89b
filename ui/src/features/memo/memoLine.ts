// Reading a submitted memo line and the keys of the memo input, shared by the memo window and the
// main window's pop-up. Pure.
import { whoIsMeant, type MemoStudent } from './whoIsMeant';

export interface MemoChoice<S> {
  /** The students the line could mean, offered as numbered buttons. */
  list: S[];
  /** The students recognised before the ambiguous piece. */
  found: S[];
  /** The line as submitted; picking saves this text, not what was typed since. */
  text: string;
}

export type LineOutcome<S> =
  | { kind: 'empty' }
  | { kind: 'save'; students: S[]; text: string }
  | { kind: 'choose'; choice: MemoChoice<S> }
  | { kind: 'nobody' };

export function readMemoLine<S extends MemoStudent>(line: string, students: readonly S[]): LineOutcome<S> {
  const text = line.trim();
  if (text === '') return { kind: 'empty' };
  const meant = whoIsMeant(text, students);
  if (meant.ambiguous.length > 0)
    return { kind: 'choose', choice: { list: meant.ambiguous, found: meant.found, text } };
  if (meant.found.length > 0) return { kind: 'save', students: meant.found, text };
  return { kind: 'nobody' };
}

/** The students a pick saves: those found before plus the picked one, each once. */
export function pickedStudents<S>(choice: MemoChoice<S>, n: number): S[] | null {
  const picked = choice.list[n - 1];
  if (picked === undefined) return null;
  return choice.found.includes(picked) ? [...choice.found] : [...choice.found, picked];
}

export interface MemoKeyPress {
  key: string;
  keyCode?: number;
  isComposing?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

export type MemoKeyAction = { kind: 'close' } | { kind: 'submit' } | { kind: 'pick'; n: number } | null;

/** Escape closes; a digit 1 to 9 picks while a choice is open; Enter submits outside input-method
 *  composition. Anything else is typing. */
export function memoKeyAction(press: MemoKeyPress, choiceOpen: boolean): MemoKeyAction {
  const composing = press.isComposing === true || press.keyCode === 229;
  if (composing) return null;
  if (press.key === 'Escape') return { kind: 'close' };
  if (press.key === 'Enter') return { kind: 'submit' };
  const plain = !press.ctrlKey && !press.altKey && !press.metaKey;
  if (choiceOpen && plain && /^[1-9]$/.test(press.key)) return { kind: 'pick', n: Number(press.key) };
  return null;
}
