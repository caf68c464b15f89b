import { describe, expect, it } from 'vitest';
import type { AiRunResult, DraftCandidate, PreparedRequest } from '../../bridge/commands';
import { createPageStore } from '../../store';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import { deferred, scriptedCore, testEnv, type CoreHandler } from '../../testing/scriptedCore';

const student = makeStudent('s1', 2, 3, 1, '김가람');
const homeroom = makeClass({ id: 'c1', memberIds: ['s1', 's2'] });
const other = makeClass({ id: 'c2', memberIds: [] });

const prepared = (requestId: string, mode: PreparedRequest['mode'] = 'roundtrip'): PreparedRequest => ({
  requestId,
  providerId: mode === 'sync' ? 'openai-compat' : 'clipboard',
  mode,
  nonce: 'n',
  scrubbedPreview: '학생A의 기록',
  replacements: [{ kind: 'student', original: '김가람', placeholder: '학생A', count: 2 }],
  warnings: [],
});
const candidate = (text: string, noteIds: string[]): DraftCandidate => ({
  focus: 'f',
  skeleton: 'scene',
  sentences: [{ text, evidence: ['E1'], noteIds }],
  insufficient: false,
});
const answer = (requestId: string, candidates: DraftCandidate[]): AiRunResult => ({
  requestId,
  text: '{}',
  warnings: [],
  durationMs: 10,
  providerId: 'clipboard',
  candidates,
});
const aiError = (code: string, message: string, retryable = true) => ({ code, message, retryable });

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function sheetStore(table: Record<string, CoreHandler>, provider = 'clipboard') {
  let prepares = 0;
  const core = scriptedCore({
    ai_draft_prepare: () => ({
      prepared: prepared(`r${++prepares}`, provider === 'clipboard' ? 'roundtrip' : 'sync'),
      plan: {
        evidence: [
          { id: 'E1', noteId: 'n1' },
          { id: 'E2', noteId: 'n2' },
        ],
        concerns: [],
      },
    }),
    ai_check: () => ({ issues: [], errors: 0, warnings: 0, bytes: 10, limitBytes: 1500 }),
    ai_cancel: () => null,
    ...table,
  });
  const store = createPageStore(testEnv(core.client));
  store.setState({
    settings: { ai: { defaultProvider: provider } },
    classes: [homeroom, other],
    classId: 'c1',
    students: [student],
  });
  const calls = (name: string) => core.calls.filter((call) => call.name === name).map((call) => call.args);
  return { store, core, calls, state: () => store.getState() };
}

describe('the clipboard road', () => {
  it('prepares, copies, keeps the request through failed pastes and saves the taken candidate as an AI version', async () => {
    const pastes = [
      () => Promise.reject(aiError('CLIPBOARD_IS_PROMPT', '클립보드에 아직 보낸 프롬프트가 들어 있습니다.')),
      () => Promise.reject(aiError('MARKER_NOT_FOUND', '표식을 찾지 못했습니다.')),
      () => answer('r1', [candidate('김가람은 모둠을 이끎.', ['n1', 'n2']), candidate('김가람은 성실함.', ['n2'])]),
    ];
    const { state, calls } = sheetStore({
      ai_clipboard_send: () => null,
      ai_clipboard_paste: () => pastes.shift()!(),
      draft_save: (args) => {
        const input = (args as { input: Record<string, unknown> }).input;
        return { id: 'd1', studentId: 's1', sectionKey: 'behavior', current: input.text, versions: [], rev: 1 };
      },
    });
    state().openPreparedDraft('s1', 'behavior');
    expect(state().sheet).toBe('prepared');
    await settle();
    expect(calls('ai_draft_prepare')).toEqual([
      { input: { studentId: 's1', sectionKey: 'behavior', providerId: 'clipboard' } },
    ]);
    expect(state().preparedDraft).toMatchObject({ step: 'preview', buttons: ['copyAndOpen', 'copyOnly', 'close'] });

    await state().copyPreparedPrompt(true);
    expect(calls('ai_clipboard_send')).toEqual([{ requestId: 'r1', openSite: true }]);
    expect(state().preparedDraft?.step).toBe('paste');

    await state().pastePreparedAnswer();
    expect(state().preparedDraft).toMatchObject({
      step: 'paste',
      message: '클립보드에 아직 보낸 프롬프트가 들어 있습니다.',
      buttons: ['pasteAgain', 'copyAgain', 'close'],
    });
    await state().pastePreparedAnswer();
    expect(state().preparedDraft?.buttons).toEqual(['withoutMarkers', 'pasteAgain', 'close']);
    await state().pastePreparedAnswer(true);
    expect(calls('ai_clipboard_paste')).toEqual([
      { requestId: 'r1' },
      { requestId: 'r1' },
      { requestId: 'r1', acceptWithoutMarkers: true },
    ]);
    await settle();
    expect(state().preparedDraft?.step).toBe('results');
    expect(
      calls('ai_check').map((args) => (args as { input: { evidenceNoteIds: string[] } }).input.evidenceNoteIds),
    ).toEqual([
      ['n1', 'n2'],
      ['n1', 'n2'],
    ]);
    expect(Object.keys(state().preparedDraft?.checks ?? {})).toEqual(['0', '1']);
    expect(state().notice).toBeNull();

    await state().takePreparedCandidate(0);
    expect(calls('draft_save')).toEqual([
      {
        input: {
          studentId: 's1',
          sectionKey: 'behavior',
          text: '김가람은 모둠을 이끎.',
          source: 'ai',
          aiRequestId: 'r1',
          sentences: [{ text: '김가람은 모둠을 이끎.', evidence: ['E1'], noteIds: ['n1', 'n2'] }],
          skeleton: 'scene',
          snapshot: true,
        },
      },
    ]);
    expect(state().drafts['s1:behavior']?.current).toBe('김가람은 모둠을 이끎.');
    expect(state().sheet).toBeNull();
    expect(state().preparedDraft).toBeNull();
    expect(state().notice?.message).toBe('생기부에 초안을 넣었어요');
    await settle();
    expect(calls('ai_cancel')).toEqual([]);
  });

  it('prepares anew with a new request id, and another draft avoiding the shown ones', async () => {
    const { state, calls } = sheetStore({
      ai_clipboard_send: () => Promise.reject(aiError('REQUEST_EXPIRED', '요청이 만료되었습니다.', false)),
      ai_clipboard_paste: () => answer('r2', [candidate('김가람은 질문함.', [])]),
    });
    state().openPreparedDraft('s1', 'behavior');
    await settle();
    await state().copyPreparedPrompt(false);
    expect(state().preparedDraft).toMatchObject({ step: 'failed', buttons: ['prepareAgain', 'close'] });
    await state().preparePreparedDraft();
    expect(state().preparedDraft?.prepared?.requestId).toBe('r2');
    await state().pastePreparedAnswer();
    await state().preparePreparedDraft(true);
    const inputs = calls('ai_draft_prepare').map((args) => (args as { input: Record<string, unknown> }).input);
    expect(inputs.map((input) => [input.regenerate, input.previous])).toEqual([
      [undefined, undefined],
      [undefined, undefined],
      [true, ['김가람은 질문함.']],
    ]);
    expect(state().preparedDraft?.prepared?.requestId).toBe('r3');
    // Each replaced request is withdrawn (the core ignores one that is already gone).
    expect(calls('ai_cancel')).toEqual([{ requestId: 'r1' }, { requestId: 'r2' }]);
  });

  it('keeps the sheet and its candidates when the save fails; a blank candidate is never saved', async () => {
    const { state, calls } = sheetStore({
      ai_clipboard_paste: () => answer('r1', [candidate('  ', []), candidate('김가람은 성실함.', [])]),
      draft_save: () => Promise.reject('확정된 초안은 고칠 수 없습니다.'),
    });
    state().openPreparedDraft('s1', 'behavior');
    await settle();
    await state().pastePreparedAnswer();
    await state().takePreparedCandidate(0);
    expect(calls('draft_save')).toEqual([]);
    await state().takePreparedCandidate(1);
    expect(state().sheet).toBe('prepared');
    expect(state().preparedDraft).toMatchObject({ step: 'results', saveError: '확정된 초안은 고칠 수 없습니다.' });
    expect(state().preparedDraft?.result?.candidates).toHaveLength(2);
    expect(state().notice).toBeNull();
  });
});

describe('closing the sheet', () => {
  it('withdraws the request once; an answer after closing changes nothing', async () => {
    const paste = deferred<AiRunResult>();
    const { state, calls } = sheetStore({ ai_clipboard_paste: () => paste.promise, draft_save: () => null });
    state().openPreparedDraft('s1', 'behavior');
    await settle();
    const pasting = state().pastePreparedAnswer();
    state().closeSheet();
    await settle();
    expect(calls('ai_cancel')).toEqual([{ requestId: 'r1' }]);
    paste.resolve(answer('r1', [candidate('김가람은 성실함.', [])]));
    await pasting;
    await settle();
    expect(state().preparedDraft).toBeNull();
    expect(state().sheet).toBeNull();
    expect(calls('ai_check')).toEqual([]);
    expect(calls('ai_cancel')).toHaveLength(1);
  });

  it('withdraws a request whose preparation ends after the sheet closed', async () => {
    const preparing = deferred<{ prepared: PreparedRequest }>();
    const { state, calls } = sheetStore({ ai_draft_prepare: () => preparing.promise });
    state().openPreparedDraft('s1', 'behavior');
    state().closeSheet();
    preparing.resolve({ prepared: prepared('late') });
    await settle();
    await settle();
    expect(calls('ai_cancel')).toEqual([{ requestId: 'late' }]);
    expect(state().preparedDraft).toBeNull();
  });
});

describe('the one-shot road', () => {
  it('shows only its own progress, stops without an error notice and may be sent again', async () => {
    const runs = [deferred<AiRunResult>(), deferred<AiRunResult>()];
    let run = 0;
    const { state, calls, core } = sheetStore(
      {
        ai_run: () => runs[run++]!.promise,
        ai_cancel: () => {
          runs[0]!.reject(aiError('CANCELLED', '요청을 취소했습니다.', false));
          return null;
        },
      },
      'openai-compat',
    );
    state().openPreparedDraft('s1', 'behavior');
    await settle();
    expect(state().preparedDraft?.buttons).toEqual(['send', 'close']);
    const first = state().runPreparedRequest();
    expect(state().isAiWorking()).toBe(true);
    await core.fire('ai:progress', { requestId: 'r1', phase: 'running', elapsedMs: 2000 });
    await core.fire('ai:progress', { requestId: 'elsewhere', phase: 'running', elapsedMs: 9000 });
    expect(state().preparedDraft?.progress).toMatchObject({ requestId: 'r1', elapsedMs: 2000 });

    await state().deleteOpenClass();
    expect(state().notice?.message).toBe('AI가 일하는 중이에요. 끝난 뒤에 지워 주세요.');
    expect(calls('backup_now')).toEqual([]);

    await state().stopPreparedRun();
    await first;
    expect(calls('ai_cancel')).toEqual([{ requestId: 'r1' }]);
    expect(state().preparedDraft).toMatchObject({ step: 'preview', message: '멈췄어요.', tone: 'info' });
    expect(state().isAiWorking()).toBe(false);
    // The end of the AI work refreshes the usage quietly.
    expect(calls('ai_usage_refresh')).toHaveLength(1);
    expect(state().notice?.message).toBe('AI가 일하는 중이에요. 끝난 뒤에 지워 주세요.');

    const second = state().runPreparedRequest();
    runs[1]!.resolve({ ...answer('r1', [candidate('김가람은 성실함.', [])]), providerId: 'openai-compat' });
    await second;
    expect(calls('ai_run')).toEqual([{ requestId: 'r1' }, { requestId: 'r1' }]);
    expect(state().preparedDraft?.step).toBe('results');
  });

  it('closing during a run stops it first, then withdraws the stopped request', async () => {
    const running = deferred<AiRunResult>();
    const cancels: string[] = [];
    const { state } = sheetStore(
      {
        ai_run: () => running.promise,
        ai_cancel: (args) => {
          cancels.push(String(args?.requestId));
          if (cancels.length === 1) running.reject(aiError('CANCELLED', '요청을 취소했습니다.', false));
          return null;
        },
      },
      'openai-compat',
    );
    state().openPreparedDraft('s1', 'behavior');
    await settle();
    void state().runPreparedRequest();
    state().closeSheet();
    await settle();
    await settle();
    expect(cancels).toEqual(['r1', 'r1']);
    expect(state().isAiWorking()).toBe(false);
    expect(state().notice).toBeNull();
  });
});

describe('"초안 쓰기"', () => {
  it('opens the sheet for another provider while the core has no conversation drafting', async () => {
    const { store, state, calls } = sheetStore({}, 'gemini-api');
    store.setState({ notes: [{ id: 'n1', studentId: 's1', evidence: '모둠 활동을 이끎' }] });
    state().togglePanel();
    await state().draftFromPanel('s1', 'behavior');
    expect(state().panelOpen).toBe(false);
    expect(state().sheet).toBe('prepared');
    await settle();
    expect(calls('draft_write')).toEqual([{ input: { studentId: 's1', sectionKey: 'behavior', mode: 'new' } }]);
    expect(calls('ai_draft_prepare')).toEqual([
      { input: { studentId: 's1', sectionKey: 'behavior', providerId: 'gemini-api' } },
    ]);
  });
});
