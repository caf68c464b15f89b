import { describe, expect, it } from 'vitest';
import type { BatchRequest } from '../../bridge/answers';
import type { ChatMessage } from '../../bridge/records';
import { stopLeftJobs } from '../conversations/conversationsSlice';
import { jobAfter, jobEnded, jobId, newJob, planJob, readJob, type RoomJob } from './roomJobPlan';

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
    expect(loaded.map((m) => [m.job?.status, 'current' in (m.job ?? {})])).toEqual([
      ['stopped', false],
      ['stopped', false],
      ['done', true],
      ['running', true],
    ]);
    expect(stopLeftJobs([message('J4', 'running')], null)[0]!.job?.status).toBe('stopped');
  });
});
