// One section written for a list of students, one student at a time: for each, the conversation
// key and the mode come when the student's turn comes; while that conversation is busy with
// another exchange the loop waits in steps of 300 ms; a failure that may pass is tried once more;
// a stop by the teacher or a stopping code (connection, login, key, rate) ends the loop. The loop
// knows nothing of the store: the caller hands in what it reads and what it reports.
import { isStopping, shouldRetry, type Outcome } from './batchPlan';

export const BUSY_POLL_MS = 300;

export interface LoopTurn {
  key: string;
  classId: string | null;
  mode: 'new' | 'again';
}

export interface LoopHooks {
  turnOf(studentId: string): LoopTurn;
  isBusy(key: string): boolean;
  stopRequested(): boolean;
  write(studentId: string, turn: LoopTurn): Promise<Outcome>;
  sleep(ms: number): Promise<void>;
  /** The student the loop is at (waited for or written), null at the end. */
  current(studentId: string | null): void;
  /** The key being written now, null between writes. */
  writing(key: string | null): void;
  /** A student written or failed; the loop waits for what they return (a save) before going on. */
  done(studentId: string): void | Promise<void>;
  failed(studentId: string): void | Promise<void>;
}

export interface LoopEnd {
  stopped: boolean;
  /** The message of the stopping code that ended the loop. */
  halt: string | null;
}

// Waits while the student's conversation is busy; false when a stop was asked for meanwhile.
async function waitForKey(studentId: string, hooks: LoopHooks): Promise<LoopTurn | null> {
  for (;;) {
    if (hooks.stopRequested()) return null;
    const turn = hooks.turnOf(studentId);
    if (!hooks.isBusy(turn.key)) return turn;
    await hooks.sleep(BUSY_POLL_MS);
  }
}

async function writeOnce(studentId: string, turn: LoopTurn, hooks: LoopHooks): Promise<Outcome> {
  hooks.writing(turn.key);
  try {
    return await hooks.write(studentId, turn);
  } finally {
    hooks.writing(null);
  }
}

// One student: waited for, written, and tried once more when that may help; null when a stop
// came before anything was sent.
async function writeStudent(studentId: string, hooks: LoopHooks): Promise<Outcome | null> {
  for (;;) {
    const turn = await waitForKey(studentId, hooks);
    if (!turn) return null;
    const outcome = await writeOnce(studentId, turn, hooks);
    // Another exchange took the conversation between the wait and the write: wait again.
    if (!outcome.ok && outcome.code === 'busy') continue;
    if (!shouldRetry(outcome, hooks.stopRequested())) return outcome;
    return writeOnce(studentId, turn, hooks);
  }
}

export async function runDraftLoop(list: readonly string[], hooks: LoopHooks): Promise<LoopEnd> {
  try {
    for (const studentId of list) {
      if (hooks.stopRequested()) return { stopped: true, halt: null };
      hooks.current(studentId);
      const outcome = await writeStudent(studentId, hooks);
      if (!outcome) return { stopped: true, halt: null };
      if (outcome.ok) {
        await hooks.done(studentId);
        continue;
      }
      if (outcome.code === 'CANCELLED') return { stopped: true, halt: null };
      await hooks.failed(studentId);
      if (isStopping(outcome)) return { stopped: true, halt: outcome.message ?? null };
    }
    return { stopped: false, halt: null };
  } finally {
    hooks.current(null);
  }
}
