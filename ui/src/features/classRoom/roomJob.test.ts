import { describe, expect, it } from 'vitest';
import type { BatchRequest } from '../../bridge/answers';
import type { ChatMessage, StudentRecord } from '../../bridge/records';
import type { PageState } from '../../store';
import { classKit, makeClass, makeStudent } from '../../testing/sliceKit';
import { stopLeftJobs } from '../conversations/conversationsSlice';
import { JOB_REFUSED, jobAfter, jobEnded, jobId, newJob, planJob, readJob, type RoomJob } from './roomJobPlan';
import { createRoomJobSlice } from './roomJobSlice';

const request = (fields: Partial<BatchRequest>): BatchRequest => ({
  sectionKey: 'behavior',
  studentIds: [],
  need: [],
  overwrite: false,
  ...fields,
});
const CLASS = ['a', 'b', 'c', 'd'];
const SECTIONS = ['behavior', 'autonomy', 'career'];

describe('the students a batch request keeps', () => {
  it.each([
    ['the class students in the request order', { studentIds: ['c', 'a'] }, { studentIds: ['c', 'a'], need: [] }],
    ['each student once', { studentIds: ['b', 'a', 'b', 'a'] }, { studentIds: ['b', 'a'], need: [] }],
    ['none of another class or unknown', { studentIds: ['x', 'a', 'zz'] }, { studentIds: ['a'], need: [] }],
    [
      'need kept to the class, once, and not a student being written',
      { studentIds: ['a'], need: ['d', 'x', 'd', 'a'] },
      { studentIds: ['a'], need: ['d'] },
    ],
  ])('%s', (_name, fields, kept) => {
    expect(planJob(request(fields), SECTIONS, CLASS)).toEqual({ sectionKey: 'behavior', ...kept });
  });

  it.each([
    ['no student of the class is left', request({ studentIds: ['x', 'y'], need: ['a'] })],
    ['the request names no student', request({})],
    ['the class does not write the section', request({ sectionKey: 'club', studentIds: ['a'] })],
  ])('nothing when %s', (_name, asked) => {
    expect(planJob(asked, SECTIONS, CLASS)).toBeNull();
  });
});

describe('the job message', () => {
  const start = newJob(jobId('ab12cd34'), { sectionKey: 'behavior', studentIds: ['a', 'b', 'c'], need: ['d'] });

  it('starts queued with empty lists', () => {
    expect(start).toEqual({
      id: 'Jab12cd34',
      sectionKey: 'behavior',
      studentIds: ['a', 'b', 'c'],
      done: [],
      failed: [],
      need: ['d'],
      status: 'queued',
    });
  });

  it('follows the loop: running, the current student, done and failed each once', () => {
    let job = jobAfter(start, { kind: 'running' });
    job = jobAfter(job, { kind: 'current', studentId: 'a' });
    expect(job).toMatchObject({ status: 'running', current: 'a' });
    job = jobAfter(job, { kind: 'done', studentId: 'a' });
    job = jobAfter(job, { kind: 'done', studentId: 'a' });
    job = jobAfter(job, { kind: 'current', studentId: 'b' });
    job = jobAfter(job, { kind: 'failed', studentId: 'b' });
    expect(job).toMatchObject({ done: ['a'], failed: ['b'], current: 'b' });
    // Between students and at the end no current student is stored at all.
    expect('current' in jobAfter(job, { kind: 'current', studentId: null })).toBe(false);
  });

  const running: RoomJob = { ...start, status: 'running', current: 'b', done: ['a'] };
  it.each([
    ['the loop ran through', { stopped: false, halt: null }, false, { status: 'done' }],
    ['a stop was asked for', { stopped: false, halt: null }, true, { status: 'stopped' }],
    ['the student was cancelled', { stopped: true, halt: null }, false, { status: 'stopped' }],
    [
      'a stopping code halted it',
      { stopped: true, halt: '한도를 넘었습니다.' },
      false,
      { status: 'stopped', halt: '한도를 넘었습니다.' },
    ],
  ])('ends when %s', (_name, end, stopAsked, expected) => {
    const ended = jobEnded(running, end, stopAsked);
    expect(ended).toMatchObject({ ...expected, done: ['a'] });
    expect('current' in ended).toBe(false);
    if (!end.halt) expect('halt' in ended).toBe(false);
  });

  it('reads a stored job leniently', () => {
    expect(readJob({ id: 'J1', sectionKey: 'behavior', studentIds: ['a', 3], status: 'odd', current: '' })).toEqual({
      id: 'J1',
      sectionKey: 'behavior',
      studentIds: ['a'],
      done: [],
      failed: [],
      need: [],
      status: 'stopped',
    });
    expect(readJob({ sectionKey: 'behavior' })).toBeNull();
    expect(readJob(null)).toBeNull();
  });
});

describe('jobs loaded with a conversation', () => {
  const message = (id: string, status: string): ChatMessage => ({
    id: `m${id}`,
    at: '2026-04-01T00:00:00.000Z',
    role: 'job',
    job: { id, sectionKey: 'behavior', studentIds: ['a'], done: [], failed: [], need: [], status, current: 'a' },
  });
  it('shows a job another page left running or queued as stopped, keeping the one this page runs', () => {
    const loaded = stopLeftJobs(
      [message('J1', 'running'), message('J2', 'queued'), message('J3', 'done'), message('J4', 'running')],
      'J4',
    );
    expect(loaded.map((m) => [m.job?.status, m.job?.current])).toEqual([
      ['stopped', null],
      ['stopped', null],
      ['done', 'a'],
      ['running', 'a'],
    ]);
    expect(stopLeftJobs([message('J4', 'running')], null)[0]!.job?.status).toBe('stopped');
  });
});

describe('the class-room job slice', () => {
  const students: StudentRecord[] = ['a', 'b', 'c'].map((id, i) => makeStudent(id, 2, 3, i + 1, `학생${i + 1}`));
  const cls = makeClass({ id: 'c1', memberIds: ['a', 'b', 'c'] });
  const ROOM = 'room:c1#chat1';
  const setUp = (fields: Partial<PageState>, write: PageState['writeDraft'], saved = () => true) => {
    const appended: ChatMessage[] = [];
    const jobs: Array<Record<string, unknown>> = [];
    const written: Array<[string, Record<string, unknown>]> = [];
    let n = 0;
    const kit = classKit({
      classes: [cls],
      classId: 'c1',
      students,
      sections: {
        behavior: { label: '행동특성 및 종합의견', short: '행동특성 및 종합의견', bytes: 1500 },
      } as PageState['sections'],
      busy: {},
      batch: null,
      draftOf: () => null,
      draftPlace: (id: string) => ({ key: `student:${id}`, classId: null }),
      newMessage: (f) => ({ id: `m${++n}`, at: '', ...f }),
      appendMessages: async (_key, messages) => void appended.push(...messages),
      saveConversation: async () => undefined,
      saveJobMessage: async (_key, job) => {
        jobs.push({ ...job });
        return saved();
      },
      writeDraft: async (id, sec, options) => {
        written.push([id, { sec, ...options }]);
        return write(id, sec, options);
      },
      ...fields,
    });
    Object.assign(kit.state, createRoomJobSlice(kit.context), fields);
    return { kit, appended, jobs, written };
  };
  const request = (studentIds: string[]) => ({ sectionKey: 'behavior', studentIds, need: [], overwrite: false });

  it('writes each student with the batch form, the room as its origin and the target length', async () => {
    const { kit, appended, jobs, written } = setUp({}, async (id) =>
      id === 'b' ? { ok: false, code: 'SERVER', retryable: false, message: '실패' } : { ok: true },
    );
    await kit.state.startRoomJob(request(['a', 'b', 'a', 'x', 'c']), 1200, ROOM);
    expect(appended.map((m) => [m.role, m.job?.status])).toEqual([['job', 'queued']]);
    expect(written.map(([id, o]) => [id, o.batch, o.from, o.targetBytes, o.mode, o.key])).toEqual(
      ['a', 'b', 'c'].map((id) => [id, true, '반 전체 대화방', 1200, 'new', `student:${id}`]),
    );
    expect(jobs.at(-1)).toMatchObject({ status: 'done', done: ['a', 'c'], failed: ['b'] });
    expect('current' in jobs.at(-1)!).toBe(false);
    expect(kit.state.jobRunning).toBeNull();
    expect(kit.notices).toEqual(['반 전체 행동특성 및 종합의견 초안: 2명 썼어요.']);
  });

  it.each([
    ['a job runs', { jobRunning: 'Jother123' }],
    ['a batch runs', { batch: { running: true } as PageState['batch'] }],
  ])('refuses with a saved note while %s', async (_name, fields) => {
    const { kit, appended, written } = setUp(fields, async () => ({ ok: true }));
    await kit.state.startRoomJob(request(['a']), null, ROOM);
    expect(appended.map((m) => [m.role, m.text])).toEqual([['note', JOB_REFUSED]]);
    expect(written).toEqual([]);
  });

  it.each([
    ['another class room', 'room:c9#chat1', request(['a'])],
    ['a section the class does not write', ROOM, { ...request(['a']), sectionKey: 'subject_detail' }],
    ['no student of the class', ROOM, request(['x'])],
  ])('does nothing for %s', async (_name, key, asked) => {
    const { kit, appended } = setUp({}, async () => ({ ok: true }));
    await kit.state.startRoomJob(asked, null, key);
    expect(appended).toEqual([]);
    expect(kit.state.jobRunning).toBeNull();
  });

  it('ends at the first failed save (a deleted conversation), keeping what was written, with no end notice', async () => {
    let saves = 0;
    const { kit, written } = setUp(
      {},
      async () => ({ ok: true }),
      () => ++saves < 4,
    );
    await kit.state.startRoomJob(request(['a', 'b', 'c']), null, ROOM);
    // Saved: queued, running, current a; the fourth (a done) fails.
    expect(written.map(([id]) => id)).toEqual(['a']);
    expect(kit.state.jobRunning).toBeNull();
    expect(kit.notices).toEqual([]);
  });

  it('stops only the job this page runs: a stop request and chat_cancel of the key being written', async () => {
    let release: (o: { ok: boolean; code?: string }) => void = () => undefined;
    const { kit, jobs } = setUp({}, (id) =>
      id === 'a' ? Promise.resolve({ ok: true }) : new Promise((resolve) => (release = resolve)),
    );
    const job = kit.state.startRoomJob(request(['a', 'b', 'c']), null, ROOM);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const id = kit.state.jobRunning!;
    expect(id).toMatch(/^J[0-9a-z]{8}$/u);
    await kit.state.stopRoomJob('Jsomeother');
    expect(kit.argsOf('chatCancel')).toEqual([]);
    await kit.state.stopRoomJob(id);
    expect(kit.argsOf('chatCancel')).toEqual([['student:b']]);
    release({ ok: false, code: 'CANCELLED' });
    await job;
    expect(jobs.at(-1)).toMatchObject({ status: 'stopped', done: ['a'], failed: [] });
    expect(kit.notices).toEqual(['반 전체 행동특성 및 종합의견 초안: 1명 썼어요.']);
  });
});
