import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { scriptedCore, type CoreHandler } from './testing/scriptedCore';
import { globalTimers, writeClipboard } from './pageEnv';
import { createPageStore } from './store';
import { noticeTone, NOTICE_MS } from './features/notices/noticesSlice';
import { PLACE_KEY, type KeyValueStorage } from './lib/pageStorage';
import { compileLintRules, type CompiledLintRuleSet, type LintRuleSet } from './lib/lint';
import { lintMarks, recordLintContext } from './lib/recordView';
import builtinRules from '../../assets/rules/forbidden-2026.json';

type Handler = CoreHandler;

function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}

function makeStore(table: Record<string, Handler>, storage = memoryStorage()) {
  const core = scriptedCore(table);
  const titles: string[] = [];
  let seed = 0;
  const store = createPageStore({
    client: core.client,
    storage,
    now: () => 1_700_000_000_000,
    randomBytes: (n) => Uint8Array.from({ length: n }, () => seed++ % 256),
    setTitle: (t) => titles.push(t),
    blurActive: () => undefined,
    ...globalTimers,
    writeClipboard,
  });
  return { store, calls: core.calls, storage, titles };
}

const homeroomA = {
  id: 'cA',
  name: '2학년 3반',
  kind: 'homeroom',
  schoolYear: 2026,
  grade: 2,
  ban: 3,
  memberIds: ['s1', 's2'],
};
const homeroomB = { id: 'cB', name: '2학년 4반', kind: 'homeroom', schoolYear: 2026, grade: 2, ban: 4, memberIds: [] };
const subject = { id: 'cS', name: '문학', kind: 'subject', schoolYear: 2026, grade: 2, memberIds: ['s1'] };
const students: Record<string, unknown[]> = {
  cA: [
    { id: 's2', name: '나은', schoolYear: 2026, grade: 2, ban: 3, no: 2 },
    { id: 's1', name: '가온', schoolYear: 2026, grade: 2, ban: 3, no: 1 },
  ],
  cB: [],
  cS: [{ id: 's1', name: '가온', schoolYear: 2026, grade: 2, ban: 3, no: 1 }],
};
const baseCore = (): Record<string, Handler> => ({
  settings_get: () => ({ ai: { defaultProvider: 'clipboard' }, workbench: {} }),
  class_list: () => [subject, homeroomA, homeroomB],
  student_list: (args) => {
    const query = args?.query as { classId?: string } | undefined;
    return query?.classId ? (students[query.classId] ?? []) : Object.values(students).flat();
  },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('notices', () => {
  it.each([
    ['아직 주고받은 말이 없어요.', 'err'],
    ['연결됐어요.', 'ok'],
    ['저장하지 못했어요', 'err'],
    ['파일이 너무 커요', 'err'],
    ['화면 크기 110%', 'ok'],
  ])('%s has the %s tone', (text, tone) => {
    expect(noticeTone(text)).toBe(tone);
  });

  it('a replacing notice keeps its own timer', () => {
    const { store } = makeStore(baseCore());
    store.getState().notify('첫째');
    vi.advanceTimersByTime(3000);
    const second = store.getState().notify('둘째');
    vi.advanceTimersByTime(1500);
    expect(store.getState().notice?.message).toBe('둘째');
    vi.advanceTimersByTime(NOTICE_MS - 1500);
    expect(store.getState().notice).toBeNull();
    expect(store.getState().replaceNotice(second, '늦음')).toBeNull();
  });

  it('reportError normalises and forces the error tone', () => {
    const { store } = makeStore(baseCore());
    store.getState().reportError('');
    expect(store.getState().notice).toMatchObject({ message: '알 수 없는 오류가 났습니다.', tone: 'err' });
    store.getState().reportError({ code: 'TIMEOUT', message: '시간이 지났어요' });
    expect(store.getState().notice).toMatchObject({ message: '시간이 지났어요', tone: 'err' });
    store.getState().reportError('Command chat_get not found');
    expect(store.getState().notice?.message).toBe('시간이 지났어요');
  });
});

describe('bootPage', () => {
  it('starts without the commands this core lacks, opening the first homeroom class', async () => {
    const { store, calls } = makeStore(baseCore());
    await store.getState().bootPage();
    const state = store.getState();
    expect(state.bootError).toBeNull();
    expect(state.booted).toBe(true);
    expect(state.sections.behavior.bytes).toBe(900);
    expect(state.classId).toBe('cA');
    expect(state.students.map((s) => s.no)).toEqual([1, 2]);
    expect(state.selectedStudentId).toBe('s1');
    expect(state.notice).toBeNull();
    await store.getState().bootPage();
    expect(calls.filter((c) => c.name === 'settings_get')).toHaveLength(1);
  });

  it.each([
    ['a deleted class', JSON.stringify({ classId: 'gone', studentId: 's2' }), 'cA', 's1'],
    ['a remembered place', JSON.stringify({ classId: 'cA', studentId: 's2' }), 'cA', 's2'],
    ['a place of the wrong type', JSON.stringify(['cB']), 'cA', 's1'],
    ['a place that is not JSON', '{', 'cA', 's1'],
    ['a remembered empty class', JSON.stringify({ classId: 'cB', studentId: null }), 'cB', null],
  ])('comes back to %s', async (_name, stored, classId, studentId) => {
    const storage = memoryStorage({ [PLACE_KEY]: stored });
    const { store } = makeStore(baseCore(), storage);
    await store.getState().bootPage();
    expect(store.getState().classId).toBe(classId);
    expect(store.getState().selectedStudentId).toBe(studentId);
    expect(JSON.parse(storage.data[PLACE_KEY] ?? 'null')).toEqual({ classId, studentId });
  });

  it('a failed required read ends in bootError, not a notice', async () => {
    const core = baseCore();
    core.class_list = () => {
      throw '자료를 읽지 못했어요.';
    };
    const { store } = makeStore(core);
    await store.getState().bootPage();
    expect(store.getState()).toMatchObject({ booted: true, bootError: '자료를 읽지 못했어요.', notice: null });
  });

  it('takes the catalog sections and compiles the lint rules', async () => {
    const core = baseCore();
    core.sections_list = () => [
      { key: 'behavior', label: '행동특성 및 종합의견', limit: { bytes: 1500, chars: 500 } },
      { key: 'other', label: 'x' },
    ];
    core.lint_rules = () => ({
      schemaVersion: 1,
      schoolYear: 2026,
      rules: [{ id: 'r1', category: '수상', severity: 'error', pattern: '수상', aliases: [], source: 's' }],
    });
    const { store } = makeStore(core);
    await store.getState().bootPage();
    expect(store.getState().sections.behavior).toEqual({
      label: '행동특성 및 종합의견',
      short: '행동특성 및 종합의견',
      bytes: 1500,
    });
    expect(store.getState().lintRules?.rules).toHaveLength(1);
  });

  it('compiles the built-in rules once, and the editor marks every kind of hit with that set', async () => {
    const core = baseCore();
    core.lint_rules = () => builtinRules;
    const { store } = makeStore(core);
    await store.getState().bootPage();
    const compiled = store.getState().lintRules;
    expect(compiled).toBe(compileLintRules(builtinRules as LintRuleSet));
    const text = '서울대학교 공학 캠프에서 발표함. 전교 1등을 차지함. TOEIC 900점을 받음. 학원에서 배운 내용을 나눔.';
    const marks = lintMarks(text, 'behavior', compiled, recordLintContext(null, homeroomA as never));
    expect(marks.map((m) => [m.issue.matched, m.issue.severity])).toEqual(
      expect.arrayContaining([
        ['서울대학교', 'error'],
        ['전교 1등', 'warn'],
        ['TOEIC', 'error'],
        ['학원', 'error'],
      ]),
    );
  });

  it('without classes opens the onboarding at the AI step', async () => {
    const core = baseCore();
    core.class_list = () => [];
    const { store } = makeStore(core);
    await store.getState().bootPage();
    expect(store.getState()).toMatchObject({ booted: true, sheet: 'onboard', onboarding: { step: 'ai' } });
  });

  it('sets the window title from the program information', async () => {
    const core = baseCore();
    core.app_info = () => ({ version: '1.0.0', trial: true });
    const { store, titles } = makeStore(core);
    await store.getState().bootPage();
    await vi.runAllTimersAsync();
    expect(titles).toEqual(['미르담 · 체험']);
  });

  it('a guided provider opens the guide once and saves the whole workbench block', async () => {
    const core = baseCore();
    const saved: unknown[] = [];
    core.settings_get = () => ({ schemaVersion: 1, ai: { defaultProvider: 'claude-cli' } });
    core.settings_set = (args) => void saved.push(args?.next);
    const { store } = makeStore(core);
    await store.getState().bootPage();
    expect(store.getState().sheet).toBe('guide');
    expect(saved).toEqual([
      {
        schemaVersion: 1,
        ai: { defaultProvider: 'claude-cli' },
        workbench: {
          model: 'auto',
          lowfx: false,
          showSent: false,
          guided: true,
          closeToTray: true,
          memoShortcut: 'Ctrl+Alt+M',
          trayHinted: false,
          autoUpdate: true,
        },
      },
    ]);
  });

  it('announces a required prepared update once per version', async () => {
    const core = baseCore();
    core.update_status = () => ({ version: '2.0.0', required: true });
    const { store } = makeStore(core);
    await store.getState().bootPage();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().updateReady).toEqual({ version: '2.0.0', required: true });
    expect(store.getState().notice?.message).toBe(
      '꼭 필요한 업데이트예요. 위의 「다시 시작해서 업데이트」를 눌러 주세요.',
    );
  });

  it('keeps the member classes of subject classes', async () => {
    const { store } = makeStore(baseCore());
    await store.getState().bootPage();
    await vi.runAllTimersAsync();
    expect(store.getState().memberClasses).toEqual({ cS: '2-3' });
  });
});

describe('openClass', () => {
  it('drops the answer of a class that was left while it loaded', async () => {
    const core = baseCore();
    let release: () => void = () => undefined;
    const slow = new Promise<void>((resolve) => (release = resolve));
    const list = core.student_list!;
    core.student_list = async (args) => {
      if ((args?.query as { classId?: string })?.classId === 'cA') await slow;
      return list(args);
    };
    const { store } = makeStore(core);
    store.setState({ classes: [homeroomA, homeroomB, subject] as never });
    const first = store.getState().openClass('cA');
    await store.getState().openClass('cS');
    release();
    await first;
    expect(store.getState().classId).toBe('cS');
    expect(store.getState().students.map((s) => s.id)).toEqual(['s1']);
    expect(store.getState().studentChats.s1).toMatch(/^student:s1@cS#[0-9A-Z]{26}$/);
  });

  it('a failed class read is a notice and leaves the open class as it was', async () => {
    const core = baseCore();
    const { store } = makeStore(core);
    await store.getState().bootPage();
    core.student_list = () => {
      throw '학생 목록을 읽지 못했어요.';
    };
    await store.getState().openClass('cB');
    expect(store.getState().classId).toBe('cA');
    expect(store.getState().notice).toMatchObject({ message: '학생 목록을 읽지 못했어요.', tone: 'err' });
  });

  it('takes a file off the attachments, and empties them all for another class', async () => {
    const { store } = makeStore(baseCore());
    await store.getState().bootPage();
    store.setState({ attach: { 'general#X': ['f1', 'f2'], 'general#Y': ['f3'] } });
    store.getState().detachFile('general#X', 'f1');
    store.getState().detachFile('general#Y', 'f3');
    expect(store.getState().attach).toEqual({ 'general#X': ['f2'] });
    await store.getState().openClass('cB');
    expect(store.getState().attach).toEqual({});
  });

  it('selects only students of the open class', async () => {
    const storage = memoryStorage();
    const { store } = makeStore(baseCore(), storage);
    await store.getState().bootPage();
    await store.getState().selectStudent('s2');
    await store.getState().selectStudent('nobody');
    expect(store.getState().selectedStudentId).toBe('s2');
    expect(JSON.parse(storage.data[PLACE_KEY]!)).toEqual({ classId: 'cA', studentId: 's2' });
  });

  it('a student chosen sends the drafts\u2019 read and the conversation\u2019s read at once, before any render', async () => {
    const core = baseCore();
    core.draft_list = () => [];
    core.chat_get = () => ({
      messages: [{ id: 'm1', at: '', role: 'me', text: '안녕' }],
      profile: null,
      dontKnowCount: 0,
    });
    const { store, calls } = makeStore(core);
    await store.getState().bootPage();
    const key = 'student:s2@cA#01ABC';
    store.setState({ studentChats: { ...store.getState().studentChats, s2: key } });
    const before = calls.length;
    const chosen = store.getState().selectStudent('s2');
    // Nothing has run after the call itself yet: no microtask, so no render in between.
    expect(calls.slice(before).map((c) => c.name)).toEqual(['draft_list', 'chat_get']);
    await chosen;
    expect(store.getState().conversations[key]?.messages.map((m) => m.id)).toEqual(['m1']);
  });
});

describe('pending saves', () => {
  it('flush runs a waiting save at once and waits at most the limit for a hanging one', async () => {
    const { store } = makeStore(baseCore());
    const ran: string[] = [];
    store.getState().debounceSave('a', () => void ran.push('old'), 800);
    store.getState().debounceSave('a', () => void ran.push('new'), 800);
    store.getState().trackSave(new Promise(() => undefined));
    let done = false;
    const flushed = store
      .getState()
      .flushPendingSaves(3000)
      .then(() => (done = true));
    expect(ran).toEqual(['new']);
    await vi.advanceTimersByTimeAsync(2999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await flushed;
    expect(done).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(ran).toEqual(['new']);
  });
});

describe('conversations', () => {
  it('writes of one conversation reach the core in order, a failure does not stop the next', async () => {
    const core = baseCore();
    const saved: unknown[] = [];
    let first = true;
    core.chat_save = async (args) => {
      if (first) {
        first = false;
        await new Promise((resolve) => setTimeout(resolve, 50));
        throw '저장하지 못했어요.';
      }
      saved.push((args?.input as { messages: unknown[] }).messages.length);
      return {};
    };
    core.chat_list = () => [];
    const { store } = makeStore(core);
    const key = 'general:01ABC';
    store.setState({ conversations: { [key]: { messages: [{ id: 'm1', at: '' }], profile: null, dontKnowCount: 0 } } });
    const one = store.getState().saveConversation(key);
    store.getState().patchConversation(key, {
      messages: [
        { id: 'm1', at: '' },
        { id: 'm2', at: '' },
      ],
    });
    const two = store.getState().saveConversation(key);
    await vi.advanceTimersByTimeAsync(100);
    await Promise.all([one, two]);
    expect(saved).toEqual([2]);
    expect(store.getState().notice?.message).toBe('저장하지 못했어요.');
  });

  it('a job another page life left running loads as stopped', async () => {
    const core = baseCore();
    core.chat_get = () => ({
      messages: [
        { id: 'j1', at: '', role: 'job', job: { id: 'job-1', status: 'running', current: 's1' } },
        { id: 'j2', at: '', role: 'job', job: { id: 'job-2', status: 'done' } },
      ],
      profile: null,
      dontKnowCount: 0,
    });
    const { store } = makeStore(core);
    await store.getState().loadConversation('room:cA#01ABC');
    const messages = store.getState().conversations['room:cA#01ABC']?.messages ?? [];
    expect(messages.map((m) => m.job?.status)).toEqual(['stopped', 'done']);
    expect(messages[0]?.job?.current).toBeNull();
  });
});

// Never run: tsc checks that the set the page compiled at start cannot be compiled again.
export function compiledSetsDoNotCompileAgain(compiled: CompiledLintRuleSet) {
  // @ts-expect-error a compiled set is no rule set
  return compileLintRules(compiled);
}
