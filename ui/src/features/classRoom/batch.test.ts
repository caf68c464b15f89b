import { describe, expect, it } from 'vitest';
import type { StudentRecord } from '../../bridge/records';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import { classKit } from '../../testing/sliceKit';
import { globalTimers } from '../../pageEnv';
import { createPageStore, type PageState } from '../../store';
import { scriptedCore } from '../../testing/scriptedCore';
import {
  batchEstimate,
  batchList,
  failedLine,
  progressLine,
  progressShare,
  shouldRetry,
  type Outcome,
} from './batchPlan';
import { createBatchSlice } from './batchSlice';
import { runDraftLoop, type LoopHooks, type LoopTurn } from './draftLoop';

const student = (id: string, no: number) => makeStudent(id, 2, 3, no, `학생${no}`);

describe('the batch plan', () => {
  const [a, b, c, d] = [student('a', 1), student('b', 2), student('c', 3), student('d', 4)];
  const readiness = { ready: [b, d], has: [a], need: [c] };
  it('writes the ready students, then with overwrite those who have text', () => {
    expect(batchList(readiness, false)).toEqual(['b', 'd']);
    expect(batchList(readiness, true)).toEqual(['b', 'd', 'a']);
  });
  it.each([
    [0, '0명 × 1영역 = AI 호출 약 0~0번'],
    [2, '2명 × 1영역 = AI 호출 약 2~3번'],
    [3, '3명 × 1영역 = AI 호출 약 3~5번'],
  ])('estimates %i students', (n, head) => {
    expect(batchEstimate(n).startsWith(`${head} (연결한 계정의 사용량). 한 명씩`)).toBe(true);
  });
  it('words the progress', () => {
    const view = { done: 1, total: 3, current: '나', failed: ['가'], halt: null };
    expect(progressLine(view)).toBe('1 / 3 · 나 쓰는 중');
    expect(progressLine({ ...view, current: null })).toBe('1 / 3');
    expect(failedLine(view)).toBe('못 쓴 학생: 가');
    expect(failedLine({ ...view, halt: '한도' })).toBe('못 쓴 학생: 가 · 한도');
    expect(failedLine({ ...view, failed: [] })).toBeNull();
    expect([progressShare(0, 0), progressShare(1, 4)]).toEqual([1, 0.25]);
  });
  it.each([
    ['a retryable failure', { ok: false, code: 'UPSTREAM', retryable: true }, false, true],
    ['after a stop request', { ok: false, code: 'UPSTREAM', retryable: true }, true, false],
    ['a failure that is not retryable', { ok: false, code: 'BAD_ANSWER', retryable: false }, false, false],
    ['a cancel', { ok: false, code: 'CANCELLED', retryable: true }, false, false],
    ['a rate limit', { ok: false, code: 'RATE_LIMITED', retryable: true }, false, false],
    ['a lost login', { ok: false, code: 'NOT_LOGGED_IN', retryable: true }, false, false],
    ['a success', { ok: true }, false, false],
  ] as Array<[string, Outcome, boolean, boolean]>)('retries %s: %s', (_t, outcome, stop, retry) => {
    expect(shouldRetry(outcome, stop)).toBe(retry);
  });
});

// A loop over scripted outcomes per student; `busyFor` keeps a key busy for that many polls.
function loopHarness(script: Record<string, Outcome[]>, busyFor: Record<string, number> = {}) {
  const log: string[] = [];
  let stop = false;
  const polls: Record<string, number> = {};
  const hooks: LoopHooks = {
    turnOf: (id): LoopTurn => ({ key: `student:${id}`, classId: null, mode: 'new' }),
    isBusy: (key) => {
      polls[key] = (polls[key] ?? 0) + 1;
      return polls[key]! <= (busyFor[key] ?? 0);
    },
    stopRequested: () => stop,
    write: async (id) => {
      log.push(`write ${id}`);
      return script[id]!.shift() ?? { ok: true };
    },
    sleep: async (ms) => void log.push(`sleep ${ms}`),
    current: (id) => void log.push(`current ${id}`),
    writing: () => undefined,
    done: (id) => void log.push(`done ${id}`),
    failed: (id) => void log.push(`failed ${id}`),
  };
  return { hooks, log, requestStop: () => (stop = true) };
}

describe('the drafting loop', () => {
  it('retries once, lists a student who fails twice and goes on', async () => {
    const failure = { ok: false, code: 'UPSTREAM', retryable: true, message: 'x' };
    const { hooks, log } = loopHarness({ a: [failure, { ok: true }], b: [failure, failure], c: [{ ok: true }] });
    expect(await runDraftLoop(['a', 'b', 'c'], hooks)).toEqual({ stopped: false, halt: null });
    expect(log.filter((l) => !l.startsWith('current'))).toEqual([
      'write a',
      'write a',
      'done a',
      'write b',
      'write b',
      'failed b',
      'write c',
      'done c',
    ]);
  });
  it('halts at a stopping code with its message, and stops at a cancel without listing the student', async () => {
    const rate = { ok: false, code: 'RATE_LIMITED', retryable: true, message: '한도를 넘었습니다.' };
    const first = loopHarness({ a: [rate], b: [] });
    expect(await runDraftLoop(['a', 'b'], first.hooks)).toEqual({ stopped: true, halt: '한도를 넘었습니다.' });
    expect(first.log).toEqual(['current a', 'write a', 'failed a', 'current null']);
    const second = loopHarness({ a: [{ ok: false, code: 'CANCELLED', retryable: true }], b: [] });
    expect(await runDraftLoop(['a', 'b'], second.hooks)).toEqual({ stopped: true, halt: null });
    expect(second.log).toEqual(['current a', 'write a', 'current null']);
  });
  it('waits in 300 ms steps while the conversation is busy, naming the student waited for', async () => {
    const { hooks, log } = loopHarness({ a: [] }, { 'student:a': 2 });
    await runDraftLoop(['a'], hooks);
    expect(log).toEqual(['current a', 'sleep 300', 'sleep 300', 'write a', 'done a', 'current null']);
  });
  it('ends the wait at a stop request', async () => {
    const { hooks, log, requestStop } = loopHarness({ a: [] }, { 'student:a': 100 });
    hooks.sleep = async () => void requestStop();
    expect(await runDraftLoop(['a', 'b'], hooks)).toEqual({ stopped: true, halt: null });
    expect(log).not.toContain('write a');
  });
});

describe('the batch slice', () => {
  const students: StudentRecord[] = [student('a', 1), student('b', 2)];
  const cls = makeClass({ id: 'c1', memberIds: ['a', 'b'] });
  const setUp = (fields: Partial<PageState>, write: PageState['writeDraft']) => {
    const kit = classKit({
      classes: [cls],
      classId: 'c1',
      students,
      notes: [
        { id: 'n1', studentId: 'a', classId: 'c1', evidence: '발표를 준비함.', tags: ['메모'] },
        { id: 'n2', studentId: 'b', classId: 'c1', evidence: '청소를 도움.', tags: ['메모'] },
      ] as PageState['notes'],
      materials: [],
      materialTexts: {},
      sections: {
        behavior: { label: '행동특성 및 종합의견', short: '행동특성 및 종합의견', bytes: 900 },
      } as PageState['sections'],
      busy: {},
      draftOf: () => null,
      draftPlace: (id: string) => ({ key: `student:${id}`, classId: null }),
      writeDraft: write,
      ...fields,
    });
    Object.assign(kit.state, createBatchSlice(kit.context), fields);
    return kit;
  };

  it('refuses while a class-room job runs', () => {
    const kit = setUp({ jobRunning: 'J12345678' }, async () => ({ ok: true }));
    kit.state.openBatch();
    expect(kit.notices).toEqual(['반 전체 대화방에서 초안을 쓰는 중이에요. 끝난 뒤에 다시 눌러 주세요.']);
    expect(kit.sheets).toEqual([]);
  });

  it('runs the list, stops on request with chat_cancel of the key being written, and keeps what was written', async () => {
    let release: (o: { ok: boolean; code?: string }) => void = () => undefined;
    const written: string[] = [];
    const kit = setUp({}, async (id, sec, options) => {
      written.push(`${id} ${sec} ${options?.mode} ${options?.batch}`);
      if (id === 'a') return { ok: true };
      return new Promise((resolve) => (release = resolve));
    });
    kit.state.openBatch();
    expect(kit.state.batch).toMatchObject({ sec: 'behavior', overwrite: false, running: false });
    expect(kit.sheets.map(([name]) => name)).toEqual(['batch']);
    const run = kit.state.runBatch();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(kit.state.batch).toMatchObject({ running: true, list: ['a', 'b'], done: ['a'], cur: 'b' });
    await kit.state.stopBatch();
    expect(kit.argsOf('chatCancel')).toEqual([['student:b']]);
    release({ ok: false, code: 'CANCELLED' });
    await run;
    expect(written).toEqual(['a behavior new true', 'b behavior new true']);
    expect(kit.state.batch).toMatchObject({
      running: false,
      finished: true,
      stopped: true,
      done: ['a'],
      failed: [],
      cur: null,
    });
    expect(kit.notices).toEqual(['반 전체 행동특성 및 종합의견 초안: 1명 썼어요.']);
    // A finished batch goes when the next class opens; a running one would stay.
    kit.state.keepRunningBatch();
    expect(kit.state.batch).toBeNull();
  });
});

describe('a running batch in the page store', () => {
  it('counts as AI work, a prepared or finished one does not', () => {
    const store = createPageStore({
      client: scriptedCore({}).client,
      storage: null,
      now: () => 0,
      randomBytes: (n) => new Uint8Array(n),
      setTitle: () => undefined,
      blurActive: () => undefined,
      ...globalTimers,
      writeClipboard: async () => true,
    });
    const batch = { running: false, finished: false } as NonNullable<PageState['batch']>;
    expect(store.getState().isAiWorking()).toBe(false);
    store.setState({ batch });
    expect(store.getState().isAiWorking()).toBe(false);
    store.setState({ batch: { ...batch, running: true } });
    expect(store.getState().isAiWorking()).toBe(true);
    store.setState({ batch: { ...batch, finished: true } });
    expect(store.getState().isAiWorking()).toBe(false);
  });
});
