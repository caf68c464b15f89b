// The batch drafting's slice: one section written for every student of the open class who has
// something to write from, one after another through the connected AI, with progress and stop.
// The list is fixed at the start; the batch goes on while its sheet is closed and other classes
// are opened, and a finished batch is dropped when the next class opens. Actions never throw.
import { classSections, type SectionKey } from '../../lib/sections';
import type { PageState, SliceContext } from '../../store';
import { selectOpenClass } from '../classes';
import { evidenceOf } from '../record';
import { batchList, endNotice, JOB_RUNNING } from './batchPlan';
import { runDraftLoop, type LoopTurn } from './draftLoop';
import { classReadiness, type Readiness } from './readiness';

export interface BatchState {
  /** The class the batch writes in. */
  classId: string;
  sec: SectionKey;
  overwrite: boolean;
  running: boolean;
  finished: boolean;
  stopped: boolean;
  stopRequested: boolean;
  list: string[];
  done: string[];
  failed: string[];
  need: string[];
  cur: string | null;
  halt: string | null;
  /** The names of the batch's students, kept for when another class is open. */
  names: Record<string, string>;
}

export interface BatchFields {
  batch: BatchState | null;
}

export interface BatchActions {
  openBatch(): void;
  setBatchSection(sec: SectionKey): void;
  setBatchOverwrite(overwrite: boolean): void;
  runBatch(): Promise<void>;
  stopBatch(): Promise<void>;
  /** A class is opening: only a running batch stays. */
  keepRunningBatch(): void;
  /** The groups of the open class for a section. */
  batchReadiness(sec: SectionKey): Readiness;
}

export type BatchSlice = BatchFields & BatchActions;

export function readinessOf(state: PageState, sec: SectionKey): Readiness {
  const hasText = (studentId: string, key: string) => (state.draftOf(studentId, key)?.current ?? '') !== '';
  return classReadiness(state.students, sec, hasText, (id) => evidenceOf(state, id));
}

/** The student's key, subject class and mode of a drafting loop: from the store while the loop's
 *  class is open, else as they were at the start (`snapshot`). */
export const loopTurns =
  (get: () => PageState, classId: string, sec: string, snapshot: ReadonlyMap<string, LoopTurn>) =>
  (id: string): LoopTurn => {
    const state = get();
    if (state.classId !== classId) return snapshot.get(id)!;
    const place = state.draftPlace(id);
    const mode: LoopTurn['mode'] = (state.draftOf(id, sec)?.current ?? '') !== '' ? 'again' : 'new';
    return { ...place, mode };
  };

export function createBatchSlice({ set, get, env }: SliceContext): BatchSlice {
  // The key being written now, for the stop.
  let writingKey: string | null = null;

  const update = (change: Partial<BatchState>) => {
    const batch = get().batch;
    if (batch) set({ batch: { ...batch, ...change } });
  };
  const sleep = (ms: number) => new Promise<void>((resolve) => env.setTimer(resolve, ms));

  const turnFrom = (classId: string, sec: SectionKey, snapshot: ReadonlyMap<string, LoopTurn>) =>
    loopTurns(get, classId, sec, snapshot);

  return {
    batch: null,

    openBatch() {
      const state = get();
      if (state.jobRunning) return void state.notify(JOB_RUNNING);
      const cls = selectOpenClass(state);
      if (!cls) return;
      if (!state.batch?.running) {
        set({
          batch: {
            classId: cls.id,
            sec: classSections(cls)[0]!,
            overwrite: false,
            running: false,
            finished: false,
            stopped: false,
            stopRequested: false,
            list: [],
            done: [],
            failed: [],
            need: [],
            cur: null,
            halt: null,
            names: {},
          },
        });
      }
      state.openSheet('batch');
    },

    setBatchSection(sec) {
      const batch = get().batch;
      if (batch && !batch.running && !batch.finished) update({ sec });
    },
    setBatchOverwrite(overwrite) {
      const batch = get().batch;
      if (batch && !batch.running && !batch.finished) update({ overwrite });
    },
    batchReadiness(sec) {
      return readinessOf(get(), sec);
    },

    async runBatch() {
      const start = get().batch;
      if (!start || start.running || start.classId !== get().classId) return;
      const { classId, sec } = start;
      const readiness = readinessOf(get(), sec);
      const list = batchList(readiness, start.overwrite);
      const names = Object.fromEntries(get().students.map((s) => [s.id, s.name]));
      const snapshot = new Map(list.map((id) => [id, turnFrom(classId, sec, new Map())(id)]));
      update({
        running: true,
        finished: false,
        stopped: false,
        stopRequested: false,
        list,
        done: [],
        failed: [],
        need: readiness.need.map((s) => s.id),
        cur: null,
        halt: null,
        names,
      });
      const end = await runDraftLoop(list, {
        turnOf: turnFrom(classId, sec, snapshot),
        isBusy: (key) => get().busy[key] !== undefined,
        stopRequested: () => get().batch?.stopRequested !== false,
        write: (id, turn) =>
          get().writeDraft(id, sec, { batch: true, key: turn.key, classId: turn.classId, mode: turn.mode }),
        sleep,
        current: (id) => update({ cur: id }),
        writing: (key) => {
          writingKey = key;
        },
        done: (id) => update({ done: [...(get().batch?.done ?? []), id] }),
        failed: (id) => update({ failed: [...(get().batch?.failed ?? []), id] }),
      });
      const batch = get().batch;
      update({ running: false, finished: true, cur: null, stopped: end.stopped, halt: end.halt });
      const done = batch?.done.length ?? 0;
      const short = get().sections[sec]?.short ?? sec;
      if (get().classId !== classId) get().notify(endNotice(short, done), '열기', () => void get().openClass(classId));
      else get().notify(endNotice(short, done));
    },

    async stopBatch() {
      const batch = get().batch;
      if (!batch?.running) return;
      update({ stopRequested: true });
      if (writingKey) await env.client.chatCancel(writingKey).catch(() => undefined);
    },

    keepRunningBatch() {
      if (get().batch && !get().batch!.running) set({ batch: null });
    },
  };
}
