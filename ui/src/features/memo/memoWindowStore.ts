// The memo window's own small program state: the classes and the chosen class with its students,
// the typed line, an open choice, the status line and the saving flag. It lives as long as the
// window (the core shows and hides the window; "memo:shown" starts each use afresh) and reaches
// the core only through the four commands the memo window may call. It never builds the main
// window's page store.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { normalizeError } from '../../bridge/errors';
import type { CommandClient } from '../../bridge/client';
import type { ClassRecord, StudentRecord } from '../../bridge/records';
import { todayText } from '../../lib/format';
import { readPlace, type KeyValueStorage } from '../../lib/pageStorage';
import { sortStudents } from '../classes';
import { pickedStudents, readMemoLine, type MemoChoice } from './memoLine';
import {
  NO_CLASS_STATUS,
  choicePrompt,
  memoClass,
  memoLabel,
  memoNote,
  nobodyStatus,
  readyStatus,
  savedText,
} from './memoNotes';

export type MemoClient = Pick<CommandClient, 'classList' | 'studentList' | 'noteSave' | 'memoClose' | 'onMemoShown'>;

export interface MemoWindowEnv {
  client: MemoClient;
  storage: KeyValueStorage | null;
  now: () => number;
}

export interface MemoWindowState {
  classes: ClassRecord[];
  classId: string | null;
  cls: ClassRecord | null;
  students: StudentRecord[];
  text: string;
  choice: MemoChoice<StudentRecord> | null;
  status: string;
  saving: boolean;
  /** Counts up whenever the input should take the focus (and, when `selectText`, select its text). */
  focusAsk: number;
  selectText: boolean;

  load(classId?: string | null): Promise<void>;
  /** The window got the focus (it was called up): reload, as on "memo:shown", without selecting. */
  focused(): Promise<void>;
  shown(): Promise<void>;
  type(text: string): void;
  submit(): Promise<void>;
  pick(n: number): Promise<void>;
  close(): Promise<void>;
  chooseClass(classId: string): Promise<void>;
}

export type MemoWindowStore = StoreApi<MemoWindowState>;

const message = (error: unknown) => normalizeError(error).message;

export function createMemoWindowStore(env: MemoWindowEnv): MemoWindowStore {
  const { client } = env;
  let loading = 0;
  // The load that runs now: Enter waits for it, so a line typed while the window reloads is filed
  // with the class and students it was typed for.
  let inFlight: Promise<void> | null = null;
  // The text when the window last got the focus; "memo:shown" may come after keys typed since,
  // and selecting would then let the next key replace them.
  let textAtFocus: string | null = null;

  return createStore<MemoWindowState>()((set, get) => {
    const label = () => {
      const cls = get().cls;
      return cls ? memoLabel(cls) : '';
    };
    const idleStatus = () => (get().cls ? readyStatus(label()) : NO_CLASS_STATUS);
    const focus = (selectText: boolean) => set((s) => ({ focusAsk: s.focusAsk + 1, selectText }));

    const save = async (students: StudentRecord[], text: string) => {
      const cls = get().cls;
      if (!cls || get().saving || students.length === 0) return;
      set({ saving: true });
      const today = todayText(new Date(env.now()));
      try {
        for (const student of students) await client.noteSave(memoNote(cls, student.id, text, today));
      } catch (error) {
        // The notes saved before the failure stay; the line stays for another try.
        set({ saving: false, status: message(error) });
        return;
      }
      set({
        text: '',
        choice: null,
        status: `${savedText(students.map((s) => s.name))} · ${memoLabel(cls)}`,
      });
      try {
        await client.memoClose({ classId: cls.id, studentIds: students.map((s) => s.id) });
      } catch (error) {
        set({ status: message(error) });
      } finally {
        set({ saving: false });
      }
    };

    const loadNow = async (ticket: number, classId: string | null) => {
      try {
        const classes = await client.classList();
        if (ticket !== loading) return;
        const all = Array.isArray(classes) ? classes : [];
        const cls = memoClass(all, classId, readPlace(env.storage).classId);
        if (!cls) {
          set({ classes: all, classId: null, cls: null, students: [], status: NO_CLASS_STATUS });
          return;
        }
        set({ classes: all, classId: cls.id, cls });
        const students = await client.studentList({ classId: cls.id });
        if (ticket !== loading) return;
        set({ students: sortStudents(Array.isArray(students) ? students : []), status: readyStatus(memoLabel(cls)) });
      } catch (error) {
        if (ticket === loading) set({ status: message(error) });
      }
    };

    return {
      classes: [],
      classId: null,
      cls: null,
      students: [],
      text: '',
      choice: null,
      status: '',
      saving: false,
      focusAsk: 0,
      selectText: false,

      async load(classId = null) {
        const ticket = ++loading;
        const run = loadNow(ticket, classId);
        inFlight = run;
        try {
          await run;
        } finally {
          if (inFlight === run) inFlight = null;
        }
      },
      async focused() {
        textAtFocus = get().text;
        set({ choice: null });
        await get().load(null);
      },
      async shown() {
        const typedSinceFocus = textAtFocus !== null && get().text !== textAtFocus;
        set({ choice: null });
        focus(!typedSinceFocus);
        await get().load(null);
      },
      type(text) {
        set({ text });
        if (get().choice) set({ choice: null, status: idleStatus() });
      },
      async submit() {
        while (inFlight) await inFlight;
        const { cls, saving, text, students } = get();
        if (!cls || saving) return;
        const outcome = readMemoLine(text, students);
        if (outcome.kind === 'save') await save(outcome.students, outcome.text);
        else if (outcome.kind === 'choose') {
          set({ choice: outcome.choice, status: choicePrompt(outcome.choice.list.length) });
        } else if (outcome.kind === 'nobody') set({ status: nobodyStatus(label()) });
      },
      async pick(n) {
        const choice = get().choice;
        if (!choice || get().saving) return;
        const students = pickedStudents(choice, n);
        if (students) await save(students, choice.text);
      },
      async close() {
        set({ text: '', choice: null, status: idleStatus() });
        try {
          await client.memoClose(null);
        } catch (error) {
          set({ status: message(error) });
        }
      },
      async chooseClass(classId) {
        if (get().saving) return;
        set({ choice: null });
        await get().load(classId);
        focus(false);
      },
    };
  });
}
