// The quick memo of the main window: whether the pop-up is open and the text it starts with, and
// saving a memo note for each named student of the open class. The saved notes join the class's
// notes at once; the notice's "되돌리기" deletes them again one by one.
import type { NoteRecord, StudentRecord } from '../../bridge/records';
import { todayText } from '../../lib/format';
import type { SliceContext } from '../../store';
import { selectOpenClass } from '../classes';
import { memoNote, savedText } from './memoNotes';

export interface MemoFields {
  memoOpen: boolean;
  memoSeed: string;
}

export interface MemoActions {
  openMemo(seed?: string): void;
  /** Closes the pop-up and empties the text it starts with next time. */
  closeMemo(): void;
  /** One memo note per student, in order; true when all were saved (the pop-up then closes).
   *  A failure is reported, keeps the notes saved before it and leaves the pop-up open. */
  saveMemos(students: readonly StudentRecord[], text: string): Promise<boolean>;
}

export type MemoSlice = MemoFields & MemoActions;

export function createMemoSlice({ set, get, env }: SliceContext): MemoSlice {
  const client = env.client;

  const forget = (ids: readonly string[]) => get().forgetNotes(ids);

  const undo = async (saved: readonly NoteRecord[]) => {
    for (const note of saved) {
      try {
        await client.noteDelete(note.id);
      } catch (error) {
        get().reportError(error);
        return;
      }
      forget([note.id]);
    }
  };

  return {
    memoOpen: false,
    memoSeed: '',

    openMemo(seed = '') {
      set({ memoOpen: true, memoSeed: seed });
    },
    closeMemo() {
      set({ memoOpen: false, memoSeed: '' });
    },
    async saveMemos(students, text) {
      const cls = selectOpenClass(get());
      if (!cls || students.length === 0) return false;
      const today = todayText(new Date(env.now()));
      const saved: NoteRecord[] = [];
      try {
        for (const student of students) saved.push(await client.noteSave(memoNote(cls, student.id, text, today)));
      } catch (error) {
        get().reportError(error);
        return false;
      } finally {
        if (saved.length > 0 && get().classId === cls.id) get().addNotes(saved);
      }
      get().closeMemo();
      get().notify(savedText(students.map((s) => s.name)), '되돌리기', () => void undo(saved));
      return true;
    },
  };
}
