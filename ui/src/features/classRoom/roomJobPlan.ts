// The class-room drafting job's plan and its message: which students an agent's batch request
// keeps (the open class's, each once), the job as its `job` message holds it, its updates while it
// runs and its end. Pure.
import type { BatchRequest } from '../../bridge/answers';

export const JOB_REFUSED = '이미 돌고 있는 초안 쓰기가 있어요. 끝난 뒤에 다시 시켜 주세요.';
/** Where the job's drafts say they were written from. */
export const JOB_FROM = '반 전체 대화방';

export type JobStatus = 'queued' | 'running' | 'done' | 'stopped';

// A type, not an interface, so that it passes as a stored message's job.
export type RoomJob = {
  id: string;
  sectionKey: string;
  studentIds: string[];
  done: string[];
  failed: string[];
  need: string[];
  status: JobStatus;
  halt?: string;
  /** The student being written; absent between students and at the end. */
  current?: string;
};

export interface JobPlan {
  sectionKey: string;
  studentIds: string[];
  need: string[];
}

// The ids of `ids` that belong to the class, each once, in the request's order.
function keptIds(ids: readonly string[], classIds: ReadonlySet<string>): string[] {
  return [...new Set(ids)].filter((id) => classIds.has(id));
}

/** What the job writes, or null when the request names a section the class does not write or no
 *  student of the class. */
export function planJob(
  request: BatchRequest,
  sections: readonly string[],
  classStudentIds: readonly string[],
): JobPlan | null {
  if (!sections.includes(request.sectionKey)) return null;
  const classIds = new Set(classStudentIds);
  const studentIds = keptIds(request.studentIds, classIds);
  if (studentIds.length === 0) return null;
  const need = keptIds(request.need, classIds).filter((id) => !studentIds.includes(id));
  return { sectionKey: request.sectionKey, studentIds, need };
}

export const jobId = (random8: string) => `J${random8}`;

export function newJob(id: string, plan: JobPlan): RoomJob {
  return { id, ...plan, done: [], failed: [], status: 'queued' };
}

export type JobChange =
  | { kind: 'running' }
  | { kind: 'current'; studentId: string | null }
  | { kind: 'done'; studentId: string }
  | { kind: 'failed'; studentId: string };

/** The job after one change while it runs. */
export function jobAfter(job: RoomJob, change: JobChange): RoomJob {
  switch (change.kind) {
    case 'running':
      return { ...job, status: 'running' };
    case 'current': {
      const { current: _current, ...rest } = job;
      return change.studentId ? { ...rest, current: change.studentId } : rest;
    }
    case 'done':
      return job.done.includes(change.studentId) ? job : { ...job, done: [...job.done, change.studentId] };
    case 'failed':
      return job.failed.includes(change.studentId) ? job : { ...job, failed: [...job.failed, change.studentId] };
  }
}

/** The job at its end: stopped when a stop was asked for, the run was cancelled or halted, else
 *  done; no current student; the halt's message when one ended it. */
export function jobEnded(job: RoomJob, end: { stopped: boolean; halt: string | null }, stopAsked: boolean): RoomJob {
  const { current: _current, halt: _halt, ...rest } = job;
  return {
    ...rest,
    status: end.stopped || stopAsked ? 'stopped' : 'done',
    ...(end.halt ? { halt: end.halt } : {}),
  };
}

/** A job message's job, read leniently from a stored message. */
export function readJob(value: unknown): RoomJob | null {
  if (!value || typeof value !== 'object') return null;
  const fields = value as Record<string, unknown>;
  if (typeof fields.id !== 'string' || typeof fields.sectionKey !== 'string') return null;
  const ids = (list: unknown) => (Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : []);
  const status = ['queued', 'running', 'done', 'stopped'].includes(fields.status as string)
    ? (fields.status as JobStatus)
    : 'stopped';
  return {
    id: fields.id,
    sectionKey: fields.sectionKey,
    studentIds: ids(fields.studentIds),
    done: ids(fields.done),
    failed: ids(fields.failed),
    need: ids(fields.need),
    status,
    ...(typeof fields.halt === 'string' && fields.halt !== '' ? { halt: fields.halt } : {}),
    ...(typeof fields.current === 'string' && fields.current !== '' ? { current: fields.current } : {}),
  };
}

export const jobGoing = (job: RoomJob) => job.status === 'queued' || job.status === 'running';
