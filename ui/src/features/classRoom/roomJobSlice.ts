// The class-room drafting job's slice: when an agent run in the class-room conversation hands back
// a batch request, one section is written for the students it names, one after another, through
// the same loop as the batch. The job lives in a `job` message of that conversation, updated and
// saved as it goes; `jobRunning` marks the one this page runs (one job or batch at a time). The
// class, its students and their conversations are taken at the start, so opening another class
// neither stops nor changes it. Actions never throw.
import type { BatchRequest } from '../../bridge/answers';
import { classSections, type SectionKey } from '../../lib/sections';
import { randomBase36 } from '../../lib/randomId';
import type { SliceContext } from '../../store';
import { selectOpenClass } from '../classes';
import { endNotice } from './batchPlan';
import { loopTurns } from './batchSlice';
import { runDraftLoop } from './draftLoop';
import {
  JOB_FROM,
  JOB_REFUSED,
  jobAfter,
  jobEnded,
  jobId,
  newJob,
  planJob,
  type JobChange,
  type RoomJob,
} from './roomJobPlan';

export interface RoomJobFields {
  /** The class-room job this page runs, by id. */
  jobRunning: string | null;
}

export interface RoomJobActions {
  /** Starts the job an agent run of the class-room conversation `key` asked for; `targetBytes` is
   *  the length the teacher's message named. Resolves when the job has ended. */
  startRoomJob(request: BatchRequest, targetBytes: number | null, key: string): Promise<void>;
  /** "멈추기" on the job's card: only for the job this page runs. */
  stopRoomJob(jobId: string): Promise<void>;
}

export type RoomJobSlice = RoomJobFields & RoomJobActions;

// A room key of the class: "room:<class>" with an optional "#<chat>".
const isRoomKeyOf = (key: string, classId: string) => key === `room:${classId}` || key.startsWith(`room:${classId}#`);

export function createRoomJobSlice({ set, get, env }: SliceContext): RoomJobSlice {
  // The running job's stop request and the student key being written, for the stop.
  let stopAsked = false;
  let writingKey: string | null = null;
  const sleep = (ms: number) => new Promise<void>((resolve) => env.setTimer(resolve, ms));

  return {
    jobRunning: null,

    async startRoomJob(request, targetBytes, key) {
      const state = get();
      const cls = selectOpenClass(state);
      if (!cls || !isRoomKeyOf(key, cls.id)) return;
      const plan = planJob(
        request,
        classSections(cls),
        state.students.map((s) => s.id),
      );
      if (!plan) return;
      if (state.jobRunning || state.batch?.running) {
        await state.appendMessages(key, [state.newMessage({ role: 'note', text: JOB_REFUSED })]);
        await get().saveConversation(key);
        return;
      }
      const classId = cls.id;
      const sec = plan.sectionKey;
      let job: RoomJob = newJob(jobId(randomBase36(8, env.randomBytes)), plan);
      stopAsked = false;
      writingKey = null;
      set({ jobRunning: job.id });
      // Every save goes through the conversation's queue in order; the first that fails ends the
      // job (its error shown), keeping the drafts already written.
      let saving = true;
      const save = async () => {
        if (saving && !(await get().saveJobMessage(key, job))) saving = false;
      };
      const change = (step: JobChange) => {
        job = jobAfter(job, step);
        return save();
      };
      const first = get().newMessage({ role: 'job', job: { ...job } });
      await get().appendMessages(key, [first]);
      await save();
      const snapshotOf = loopTurns(get, classId, sec, new Map());
      const snapshot = new Map(plan.studentIds.map((id) => [id, snapshotOf(id)]));
      let end = { stopped: true, halt: null as string | null };
      if (saving) {
        await change({ kind: 'running' });
        end = await runDraftLoop(plan.studentIds, {
          turnOf: loopTurns(get, classId, sec, snapshot),
          isBusy: (k) => get().busy[k] !== undefined,
          stopRequested: () => stopAsked || !saving,
          write: (id, turn) =>
            get().writeDraft(id, sec, {
              batch: true,
              key: turn.key,
              classId: turn.classId,
              mode: turn.mode,
              from: JOB_FROM,
              targetBytes,
            }),
          sleep,
          current: (id) => void change({ kind: 'current', studentId: id }),
          writing: (k) => {
            writingKey = k;
          },
          done: (id) => change({ kind: 'done', studentId: id }),
          failed: (id) => change({ kind: 'failed', studentId: id }),
        });
      }
      job = jobEnded(job, end, stopAsked);
      const savedAll = saving;
      await save();
      set({ jobRunning: null });
      writingKey = null;
      if (!savedAll || !saving) return;
      const short = get().sections[sec as SectionKey]?.short ?? sec;
      const text = endNotice(short, job.done.length);
      if (get().classId !== classId)
        get().notify(
          text,
          '열기',
          () =>
            void get()
              .openClass(classId)
              .then(() => get().openRoom()),
        );
      else get().notify(text);
    },

    async stopRoomJob(id) {
      if (!id || get().jobRunning !== id) return;
      stopAsked = true;
      if (writingKey) await env.client.chatCancel(writingKey).catch(() => undefined);
    },
  };
}
