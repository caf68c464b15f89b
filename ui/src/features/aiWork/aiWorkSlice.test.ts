import { targetOf } from '../conversations/jobKeys';
import { describe, expect, it } from 'vitest';
import type { ChatMessage, ChatRecord, DraftRecord } from '../../bridge/records';
import { createPageStore } from '../../store';
import { conversationHandlers, deferred, scriptedCore, type CoreHandler } from '../../testing/scriptedCore';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import { globalTimers } from '../../pageEnv';
import { STATUS_PREFIX } from './exchange';

const CHAT1 = '01JAAAAAAAAAAAAAAAAAAAAAAA';
const KEY1 = `student:s1#${CHAT1}`;
const KEY2 = 'student:s2#01JBBBBBBBBBBBBBBBBBBBBBBB';
const ROOM = 'room:c1#01JCCCCCCCCCCCCCCCCCCCCCCC';
const GENERAL = 'general:01JDDDDDDDDDDDDDDDDDDDDDDD';
const MISSING = (name: string) => () => Promise.reject(`Command ${name} not found`);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const behaviorNote = { id: 'n1', studentId: 's1', evidence: '모둠 활동을 이끎', sectionKeys: ['behavior'] };
const draftOf = (text: string, version = 'v1'): DraftRecord => ({
  id: 'd1',
  studentId: 's1',
  sectionKey: 'behavior',
  current: text,
  versions: [{ id: version, at: '', text, source: 'ai' }],
  rev: 1,
});

interface Options {
  provider?: string;
  notes?: unknown[];
  drafts?: Record<string, DraftRecord>;
  messages?: ChatMessage[];
  idk?: number;
}

async function aiStore(table: Record<string, CoreHandler>, options: Options = {}) {
  const saved: Record<string, ChatRecord> = {};
  if (options.messages) saved[KEY1] = { messages: options.messages, profile: {}, idk: options.idk ?? 0 };
  const core = scriptedCore({
    ...conversationHandlers(saved),
    note_list: () => options.notes ?? [],
    draft_list: () => [],
    chat_agent: MISSING('chat_agent'),
    ...table,
  });
  let seed = 0;
  let clock = 1_000_000;
  const store = createPageStore({
    client: core.client,
    storage: null,
    now: () => (clock += 1000),
    randomBytes: (n) => Uint8Array.from({ length: n }, () => seed++ % 250),
    ...globalTimers,
    writeClipboard: async () => true,
    setTitle: () => undefined,
    blurActive: () => undefined,
  });
  store.setState({
    settings: {
      ai: { defaultProvider: options.provider ?? 'openai-compat', openaiCompatBaseUrl: 'http://127.0.0.1:9/v1' },
    },
    classes: [makeClass({ id: 'c1', memberIds: ['s1', 's2'] }), makeClass({ id: 'c2' })],
    classId: 'c1',
    students: [makeStudent('s1', 2, 3, 1, '김가람'), makeStudent('s2', 2, 3, 2, '이나래')],
    notes: (options.notes ?? []) as never[],
    drafts: options.drafts ?? {},
    studentChats: { s1: KEY1, s2: KEY2 },
    roomChat: ROOM,
    generalChat: GENERAL,
    view: 'student',
    selectedStudentId: 's1',
  });
  await store.getState().loadConversation(KEY1);
  const state = () => store.getState();
  const calls = (name: string) => core.calls.filter((c) => c.name === name).map((c) => c.args);
  const inputs = (name: string) => calls(name).map((args) => (args as { input: Record<string, unknown> }).input);
  const messages = (key = KEY1) => state().conversations[key]?.messages ?? [];
  const send = async (text: string) => {
    state().setComposer(text);
    await state().sendComposer();
  };
  return { store, state, core, calls, inputs, messages, send, saved };
}

const shape = (messages: readonly ChatMessage[]) =>
  messages.map((m) => [m.role, m.role === 'ai' ? m.say : m.role === 'draft' ? m.sectionKey : m.text]);

describe('an interviewer turn', () => {
  const reply = {
    say: ' 어떤 질문이었나요? ',
    questions: [
      { text: '질문의 종류는?', options: ['개념', '응용', '잘 모르겠어요', '4', '5', '6', '7', '8'], multi: true },
      { text: '언제?', options: ['1학기'] },
      { text: '셋째?', options: [] },
      { text: '넷째?', options: [] },
    ],
    savedNoteIds: ['n9'],
    captured: [],
    profile: { career: ' 의사 ', club: '' },
    ready: ['behavior', 'bogus'],
    warnings: [],
  };

  it('falls back from a missing agent, shows the message once, stores the cleaned answer and folds the memory', async () => {
    const held = deferred<typeof reply>();
    const t = await aiStore({ chat_turn: () => held.promise });
    const sending = t.send('수업 시간에 질문을 자주 해요');
    await settle();
    await settle();
    expect(shape(t.messages())).toEqual([['me', '수업 시간에 질문을 자주 해요']]);
    expect(t.state().busy[KEY1]?.kind).toBe('turn');
    expect(t.state().composer).toBe('');
    t.state().takeChatProgress({ targetKey: KEY1, step: { now: '기록 읽는 중' }, model: 'free/model-a' });
    t.state().takeChatProgress({ targetKey: KEY1, step: { now: '답 쓰는 중', done: '기록 3개 읽음' } });
    t.state().takeChatProgress({ targetKey: 'student:other', step: { now: 'x' } });
    held.resolve(reply);
    await sending;

    expect(t.state().agentOff).toBe(true);
    expect(t.inputs('chat_agent')).toEqual([
      { target: { kind: 'student', studentId: 's1', chatId: CHAT1 }, teacherMessage: '수업 시간에 질문을 자주 해요' },
    ]);
    expect(t.inputs('chat_turn')).toEqual([
      {
        target: { kind: 'student', studentId: 's1', chatId: CHAT1 },
        teacherMessage: '교사가 직접 한 말: 수업 시간에 질문을 자주 해요',
      },
    ]);
    const answer = t.messages()[1]!;
    expect(t.messages()).toHaveLength(2);
    expect(answer).toMatchObject({
      role: 'ai',
      say: '어떤 질문이었나요?',
      ready: ['behavior'],
      steps: ['기록 3개 읽음'],
      via: '무료 키 · free/model-a',
    });
    expect(answer.questions).toEqual([
      { text: '질문의 종류는?', options: ['개념', '응용', '4', '5', '6', '7'], multi: true },
      { text: '언제?', options: ['1학기'], multi: false },
      { text: '셋째?', options: [], multi: false },
    ]);
    expect(answer.took).toBeGreaterThan(0);
    expect(t.state().conversations[KEY1]?.profile).toEqual({ career: '의사' });
    expect(t.calls('note_list')).toEqual([{ query: { studentId: 's1' } }]);
    expect(t.state().busy).toEqual({});
    expect(t.calls('chat_compact')).toHaveLength(1);
    expect(t.saved[KEY1]?.messages).toHaveLength(2);

    // Agent mode stays off: the next send goes straight to a turn.
    await t.send('또 있어요');
    expect(t.inputs('chat_agent')).toHaveLength(1);
    expect(t.inputs('chat_turn')[1]?.teacherMessage).toBe('교사가 직접 한 말: 또 있어요');
  });

  it('sends nothing while busy or empty, and reads an empty reply as "알겠어요."', async () => {
    const t = await aiStore({ chat_turn: () => ({ say: '  ', questions: [] }) }, { provider: 'clipboard' });
    await t.send('   ');
    t.state().setBusy(KEY1, { kind: 'turn' });
    await t.send('보내지 마');
    expect(t.calls('chat_turn')).toHaveLength(0);
    expect(t.state().composer).toBe('보내지 마');
    t.state().setBusy(KEY1);
    await t.state().sendComposer();
    expect(shape(t.messages())).toEqual([
      ['me', '보내지 마'],
      ['ai', '알겠어요.'],
    ]);
    expect(t.calls('chat_agent')).toHaveLength(0);
  });
});

describe('answer chips', () => {
  const asked = (id: string): ChatMessage => ({
    id,
    at: '',
    role: 'ai',
    say: '',
    questions: [
      { text: '어떤 모습?', options: ['발표', '토론', '모둠'], multi: true },
      { text: '언제?', options: ['1학기'] },
    ],
  });

  it('sends the picked and own answers, marks the question answered and counts "잘 모르겠어요" in a row', async () => {
    let n = 0;
    const t = await aiStore(
      { chat_turn: () => ({ say: '고마워요', questions: [{ text: `다음 ${++n}?`, options: ['네'] }] }) },
      { messages: [asked('q1')], provider: 'clipboard' },
    );
    t.state().toggleChip(`${KEY1}:q1`, 0, '발표', true);
    t.state().toggleChip(`${KEY1}:q1`, 0, '토론', true);
    t.state().setOwnAnswer(`${KEY1}:q1`, 0, ' 질문 ');
    await t.state().sendComposer();
    expect(t.inputs('chat_turn')[0]?.teacherMessage).toBe(
      '질문: 어떤 모습?\n답: 발표, 토론, 질문\n질문: 언제?\n답: (건너뜀)',
    );
    expect(t.messages()[0]).toMatchObject({
      answered: true,
      answers: [
        { picked: ['발표', '토론'], own: '질문' },
        { picked: [], own: '' },
      ],
    });
    expect(shape(t.messages())[1]).toEqual(['me', '발표, 토론, 질문']);

    for (const _ of [1, 2]) {
      const last = [...t.messages()].reverse().find((m) => m.role === 'ai')!;
      t.state().toggleChip(`${KEY1}:${last.id}`, 0, '잘 모르겠어요', false);
      await t.state().sendComposer();
    }
    expect(t.saved[KEY1]?.idk).toBe(2);
    const last = [...t.messages()].reverse().find((m) => m.role === 'ai')!;
    t.state().toggleChip(`${KEY1}:${last.id}`, 0, '네', false);
    await t.state().sendComposer();
    expect(t.saved[KEY1]?.idk).toBe(0);
  });

  it('ignores chips of another message', async () => {
    const t = await aiStore({ chat_turn: () => ({ say: 'ok' }) }, { messages: [asked('q1')], provider: 'clipboard' });
    t.state().toggleChip(`${KEY1}:old`, 0, '발표', true);
    await t.state().sendComposer();
    expect(t.calls('chat_turn')).toHaveLength(0);
  });
});

describe('drafting from a request', () => {
  const written = (text: string) => ({ draft: draftOf(text, 'v2'), versionId: 'v2', warnings: [] });

  it('writes a new section with the length and the conversation, then shorter and again from the card', async () => {
    const t = await aiStore(
      { draft_write: (args) => written(`초안 ${String((args?.input as { mode: string }).mode)}`) },
      { notes: [behaviorNote] },
    );
    await t.send('행특 1500바이트로 써 줘');
    expect(t.inputs('draft_write')).toEqual([
      { studentId: 's1', sectionKey: 'behavior', mode: 'new', targetBytes: 1500, chatId: CHAT1 },
    ]);
    expect(t.state().draftOf('s1', 'behavior')?.current).toBe('초안 new');
    await t.state().redraft('s1', 'behavior', 'shorter');
    await t.state().redraft('s1', 'behavior', 'again');
    expect(t.inputs('draft_write').map((i) => i.mode)).toEqual(['new', 'shorter', 'again']);
    expect(shape(t.messages())).toEqual([
      ['me', '행특 1500바이트로 써 줘'],
      ['draft', 'behavior'],
      ['me', '더 짧게'],
      ['draft', 'behavior'],
      ['me', '다시 써 줘'],
      ['draft', 'behavior'],
    ]);
    expect(t.messages()[1]).toMatchObject({ versionId: 'v2' });
    expect(t.state().busy).toEqual({});
  });

  it('edits a section with text, with the whole message as instruction', async () => {
    const t = await aiStore(
      { draft_write: () => written('고친 글') },
      { notes: [behaviorNote], drafts: { 's1:behavior': draftOf('있던 글') } },
    );
    await t.send('행특 1500바이트로 써 줘');
    expect(t.inputs('draft_write')).toEqual([
      {
        studentId: 's1',
        sectionKey: 'behavior',
        mode: 'edit',
        instruction: '행특 1500바이트로 써 줘',
        targetBytes: 1500,
        chatId: CHAT1,
      },
    ]);
  });

  it('answers a subject-section request in a homeroom itself', async () => {
    const t = await aiStore({});
    await t.send('세특 써 줘');
    expect(shape(t.messages())).toEqual([
      ['me', '세특 써 줘'],
      [
        'ai',
        '「과목별 세부능력 및 특기사항」은 교과 반에서 써요. 교과 반을 만들면 그 반의 학생마다 이 칸 하나를 같은 방식으로 써요.',
      ],
    ]);
    expect(t.core.calls.map((c) => c.name)).not.toContain('chat_turn');
    expect(t.core.calls.map((c) => c.name)).not.toContain('chat_agent');
    expect(t.saved[KEY1]?.messages).toHaveLength(2);
  });

  it("asks the page's question for sections without records, remembers them and writes once a turn brings some", async () => {
    const notes: unknown[] = [];
    const t = await aiStore(
      {
        draft_write: (args) => written(`글 ${(args?.input as { sectionKey: string }).sectionKey}`),
        chat_turn: () => {
          notes.push(behaviorNote);
          return { say: '적어 둘게요', savedNoteIds: ['n1'] };
        },
      },
      { notes, provider: 'clipboard' },
    );
    await t.send('행특이랑 진로 써 줘');
    expect(t.calls('draft_write')).toHaveLength(0);
    const asked = t.messages()[1]!;
    expect(asked).toMatchObject({
      role: 'ai',
      local: true,
      say: '김가람은 행동특성 및 종합의견에 쓸 기록이 하나도 없어서 아직 쓰지 않았어요. 기록이 하나라도 생기면 바로 쓸게요.',
    });
    expect(asked.questions).toEqual([
      {
        text: '이 학생은 기록이 없어요. 기억나는 장면 하나만 골라 주세요',
        options: ['학급 임원 선거', '체육대회', '현장체험학습', '학급 회의', '수업 시간', '쉬는 시간'],
        multi: false,
      },
    ]);
    expect(t.messages()).toHaveLength(2);
    expect(t.state().writeIntents[KEY1]?.sections).toEqual(['behavior', 'career']);

    t.state().toggleChip(`${KEY1}:${asked.id}`, 0, '체육대회', false);
    await t.state().sendComposer();
    // The note brought something to write from: both remembered sections are written in order.
    expect(t.inputs('draft_write').map((i) => [i.sectionKey, i.mode])).toEqual([
      ['behavior', 'new'],
      ['career', 'new'],
    ]);
    expect(shape(t.messages()).slice(-2)).toEqual([
      ['draft', 'behavior'],
      ['draft', 'career'],
    ]);
    expect(t.state().writeIntents).toEqual({});
  });
});

describe('the ask box of a draft', () => {
  it("stores the answered questions, sends what is known with the version's target and drafts the edit it asks for", async () => {
    const draft = {
      ...draftOf('있던 글'),
      versions: [{ id: 'v1', at: '', text: '있던 글', source: 'ai', target: 900 }],
    };
    const t = await aiStore(
      {
        chat_turn: () => ({
          say: '반영할게요',
          action: { type: 'edit', section: 'behavior', instruction: '녹여 넣기' },
        }),
        draft_write: () => ({ draft: draftOf('고친 글', 'v2'), versionId: 'v2' }),
      },
      { notes: [behaviorNote], drafts: { 's1:behavior': draft }, provider: 'clipboard' },
    );
    await t.state().answerDraftQuestions('s1', 'behavior', 'v1', [
      { index: 0, question: '누구와 했나요?', answer: '모둠 친구들' },
      { index: 1, question: '결과는?', answer: '잘 모르겠어요' },
    ]);
    expect(t.state().dismissedAsks).toEqual(['v1:0', 'v1:1']);
    expect(t.inputs('chat_turn')[0]?.teacherMessage).toBe(
      '초안을 더 살리려고 물은 질문에 교사가 답함.\n질문: 누구와 했나요?\n답: 모둠 친구들\n' +
        '이 답을 captured에 넣고, action으로 behavior 초안을 고쳐 줘(type "edit", instruction "새로 알게 된 사실을 장면 속에 자연스럽게 녹여 넣기").',
    );
    expect(shape(t.messages())[0]).toEqual(['me', '누구와 했나요? → 모둠 친구들']);
    expect(t.inputs('draft_write')).toEqual([
      {
        studentId: 's1',
        sectionKey: 'behavior',
        mode: 'edit',
        instruction: '녹여 넣기',
        targetBytes: 900,
        chatId: CHAT1,
      },
    ]);

    await t
      .state()
      .answerDraftQuestions('s1', 'behavior', 'v2', [{ index: 0, question: 'q', answer: '잘 모르겠어요' }]);
    expect(t.state().dismissedAsks).toEqual(['v1:0', 'v1:1', 'v2:0']);
    expect(t.calls('chat_turn')).toHaveLength(1);
  });
});

describe('failure and retry', () => {
  it('keeps the teacher message, offers the retry and sends the same text again once', async () => {
    let fail = true;
    const t = await aiStore(
      {
        chat_turn: () => {
          if (!fail) return { say: '이번엔 됐어요' };
          fail = false;
          return Promise.reject({ code: 'UNKNOWN', message: 'AI 서버가 오류를 냈습니다 (500).', retryable: true });
        },
      },
      { provider: 'clipboard' },
    );
    await t.send('발표를 잘해요');
    const failed = t.messages()[1]!;
    expect(failed).toMatchObject({
      role: 'note',
      text: 'AI 서버가 오류를 냈습니다 (500).',
      retry: { kind: 'turn', text: '교사가 직접 한 말: 발표를 잘해요', display: '발표를 잘해요' },
    });
    expect(t.calls('chat_compact')).toHaveLength(1);
    await t.state().retryMessage(KEY1, failed.id);
    expect(t.inputs('chat_turn').map((i) => i.teacherMessage)).toEqual([
      '교사가 직접 한 말: 발표를 잘해요',
      '교사가 직접 한 말: 발표를 잘해요',
    ]);
    expect(shape(t.saved[KEY1]!.messages!)).toEqual([
      ['me', '발표를 잘해요'],
      ['ai', '이번엔 됐어요'],
    ]);
  });

  it('retries a failed drafting with its mode and instruction', async () => {
    let fail = true;
    const t = await aiStore(
      {
        draft_write: () => {
          if (!fail) return { draft: draftOf('새 글', 'v2'), versionId: 'v2' };
          fail = false;
          return Promise.reject({ code: 'NETWORK', message: '연결이 끊겼습니다.', retryable: true });
        },
      },
      { notes: [behaviorNote], drafts: { 's1:behavior': draftOf('있던 글') } },
    );
    await t.send('행특 더 따뜻하게 고쳐 줘');
    const failed = t.messages()[1]!;
    expect(failed.retry).toEqual({
      kind: 'draft',
      text: '',
      sectionKey: 'behavior',
      mode: 'edit',
      instruction: '행특 더 따뜻하게 고쳐 줘',
    });
    await t.state().retryMessage(KEY1, failed.id);
    expect(t.inputs('draft_write')[1]).toMatchObject({ mode: 'edit', instruction: '행특 더 따뜻하게 고쳐 줘' });
    expect(shape(t.messages())).toEqual([
      ['me', '행특 더 따뜻하게 고쳐 줘'],
      ['draft', 'behavior'],
    ]);
  });

  it('puts a message that did not go out back into the composer and sends it again', async () => {
    const t = await aiStore({ chat_turn: () => ({ say: '받았어요' }) }, { provider: 'clipboard' });
    const unsent = t.state().newMessage({ role: 'me', text: '사진 보냄' });
    await t.state().appendMessages(KEY1, [unsent]);
    t.store.setState({ sendFails: { [unsent.id]: { text: '사진 보냄', att: [] } } });
    await t.state().resendUnsent(KEY1, unsent.id);
    expect(t.state().sendFails).toEqual({});
    expect(shape(t.messages())).toEqual([
      ['me', '사진 보냄'],
      ['ai', '받았어요'],
    ]);
    await t.state().resendUnsent(KEY1, unsent.id);
    expect(t.calls('chat_turn')).toHaveLength(1);
  });
});

describe('stopping and the class change', () => {
  const cancelled = { code: 'CANCELLED', message: '취소했습니다.', retryable: false };

  it('cancels the open conversation\'s job and leaves "멈췄어요." without a notice, even in another class', async () => {
    const held = deferred<unknown>();
    const t = await aiStore({ draft_write: () => held.promise }, { notes: [behaviorNote] });
    const sending = t.send('행특 써 줘');
    await settle();
    await settle();
    expect(t.state().busy[KEY1]).toMatchObject({ kind: 'draft', sectionKey: 'behavior', label: '쓰는 중' });
    await t.state().stopWork();
    expect(t.calls('chat_cancel')).toEqual([{ targetKey: KEY1 }]);
    t.store.setState({ classId: 'c2', conversations: {} });
    held.reject(cancelled);
    await sending;
    await settle();
    expect(shape(t.saved[KEY1]!.messages!)).toEqual([
      ['me', '행특 써 줘'],
      ['note', '멈췄어요.'],
    ]);
    expect(t.saved[KEY1]!.messages![1]!.retry).toBeUndefined();
    expect(t.state().notice).toBeNull();
    expect(t.state().busy).toEqual({});
  });

  it('stores an answer that arrives after another class opened and announces it with "열기"', async () => {
    const held = deferred<unknown>();
    const t = await aiStore({ chat_turn: () => held.promise }, { provider: 'clipboard' });
    const sending = t.send('친구를 잘 도와요');
    await settle();
    await settle();
    t.store.setState({ classId: 'c2', conversations: {}, studentChats: {} });
    held.resolve({ say: '좋은 장면이에요', savedNoteIds: ['n1'] });
    await sending;
    await settle();
    expect(shape(t.saved[KEY1]!.messages!)).toEqual([
      ['me', '친구를 잘 도와요'],
      ['ai', '좋은 장면이에요'],
    ]);
    expect(t.calls('note_list')).toHaveLength(0);
    expect(t.state().notice).toMatchObject({ message: '김가람 · 답 도착', actionLabel: '열기' });
  });

  it('does nothing when the open conversation is not working', async () => {
    const t = await aiStore({});
    await t.state().stopWork();
    expect(t.calls('chat_cancel')).toHaveLength(0);
  });
});

describe('an agent run', () => {
  const WROTE = '모둠 활동에서 의견이 엇갈릴 때 친구들의 생각을 차분히 정리해 합의를 이끌어 냄.';
  const drafted = (studentId: string): DraftRecord => ({ ...draftOf(WROTE, `v-${studentId}`), studentId });

  it('puts the written drafts into their conversations and cleans the answer of the written text', async () => {
    const t = await aiStore(
      {
        chat_agent: () => ({
          say: `두 학생 글을 썼어요.\n${WROTE}`,
          steps: ['자료 읽음'],
          wrote: [
            { studentId: 's1', sectionKey: 'behavior' },
            { studentId: 's2', sectionKey: 'behavior' },
          ],
          savedNoteIds: [],
        }),
        draft_list: (args) => [drafted((args?.query as { studentId: string }).studentId)],
        draft_get: (args) => drafted((args?.key as { studentId: string }).studentId),
      },
      { provider: 'claude-cli' },
    );
    await t.send('자료에서 찾아 기록해 줘');
    expect(t.inputs('chat_agent')).toEqual([
      { target: { kind: 'student', studentId: 's1', chatId: CHAT1 }, teacherMessage: '자료에서 찾아 기록해 줘' },
    ]);
    expect(shape(t.messages())).toEqual([
      ['me', '자료에서 찾아 기록해 줘'],
      ['draft', 'behavior'],
      ['ai', '두 학생 글을 썼어요.'],
    ]);
    expect(t.messages()[2]?.steps).toEqual(['자료 읽음']);
    expect(shape(t.saved[KEY2]!.messages!)).toEqual([
      ['note', '반 전체 대화방에서 행동특성 및 종합의견을 썼어요.'],
      ['draft', 'behavior'],
    ]);
    expect(t.calls('chat_compact')).toHaveLength(1);
  });

  it("reloads the class's notes and materials after a class-room run, and its drafts after a failed one", async () => {
    const roomNote = { id: 'n9', studentId: 's2', evidence: '실험 보고서를 꼼꼼히 씀', sectionKeys: ['behavior'] };
    const made = { id: 'f2', classId: 'c1', name: '정리.md', status: 'ok' };
    let notes: unknown[] = [];
    let materials: unknown[] = [];
    let fail = false;
    const t = await aiStore(
      {
        chat_agent: () => {
          if (fail) return Promise.reject({ code: 'UNKNOWN', message: '연결이 끊겼어요' });
          notes = [roomNote];
          materials = [made];
          return { say: '기록을 남겼어요', steps: ['자료 읽음'], savedNoteIds: ['n9'], files: ['f2'] };
        },
        note_list: () => notes,
        material_list: () => materials,
        material_text: () => '모둠별 정리',
        draft_list: (args) => ((args?.query as { classId?: string }).classId ? [drafted('s2')] : []),
      },
      { provider: 'claude-cli' },
    );
    t.store.setState({ view: 'room' });
    await t.state().loadConversation(ROOM);
    await t.send('자료를 읽고 기록으로 남겨 줘');
    expect(t.calls('note_list')).toContainEqual({ query: { classId: 'c1' } });
    expect(t.state().notes.map((n) => n.id)).toEqual(['n9']);
    expect(t.state().materials).toEqual([made]);
    expect(t.state().materialTexts).toEqual({ f2: '모둠별 정리' });

    fail = true;
    await t.send('하나 더 해 줘');
    expect(t.state().draftOf('s2', 'behavior')?.current).toBe(WROTE);
    expect(shape(t.messages(ROOM)).slice(-1)).toEqual([['note', '연결이 끊겼어요']]);
  });

  it('falls back to a turn when this AI refuses the tools, and keeps agent mode off', async () => {
    const t = await aiStore(
      {
        chat_agent: () =>
          Promise.reject({ code: 'UNKNOWN', message: '이 AI로는 자료를 직접 읽는 방식을 쓸 수 없어요.' }),
        chat_turn: () => ({ say: '네' }),
      },
      { provider: 'gemini-api' },
    );
    await t.send('발표를 잘해요');
    expect(t.state().agentOff).toBe(true);
    expect(shape(t.messages())).toEqual([
      ['me', '발표를 잘해요'],
      ['ai', '네'],
    ]);
  });
});

describe('finding facts in the class files', () => {
  it('turns the new lines about the student into notes without agent tools', async () => {
    const saved: unknown[] = [];
    const t = await aiStore({ note_save: (args) => saved.push(args?.input) }, { provider: 'clipboard' });
    t.store.setState({
      materials: [{ id: 'm1', name: '상담 기록.txt', status: 'ok' }],
      materialTexts: { m1: '김가람 진로 상담에서 의사를 꿈꿈\n이나래 발표함\n김가람 청소를 도맡음' },
    });
    await t.state().findInMaterials('s1');
    expect(saved).toEqual([
      expect.objectContaining({
        evidence: '김가람 진로 상담에서 의사를 꿈꿈',
        sectionKeys: ['career'],
        tags: ['자료:상담 기록.txt'],
      }),
      expect.objectContaining({ evidence: '김가람 청소를 도맡음', sectionKeys: ['autonomy'], activity: '상담 기록' }),
    ]);
    expect(shape(t.messages())).toEqual([
      ['me', '자료에서 찾아 줘'],
      [
        'ai',
        '반 자료에서 김가람이 나오는 줄 2개를 기록에 넣었어요. (이 AI로는 자료를 직접 살펴 정리할 수 없어서 줄을 그대로 옮겼어요)',
      ],
    ]);
    expect(t.calls('note_list')).toHaveLength(1);
    expect(t.state().busy).toEqual({});
  });
});

describe('routes without the agent', () => {
  it('answers the room with the class status', async () => {
    const t = await aiStore({}, { notes: [behaviorNote], drafts: {} });
    t.store.setState({ view: 'room' });
    await t.state().loadConversation(ROOM);
    await t.send('행동특성 및 종합의견 기록이 없거나 적은 학생을 알려 줘');
    // The missing agent turns agent mode off; the room then gets the status without a second echo.
    expect(shape(t.messages(ROOM))).toEqual([
      ['me', '행동특성 및 종합의견 기록이 없거나 적은 학생을 알려 줘'],
      [
        'ai',
        `${STATUS_PREFIX}반 전체 대화방은 AI가 자료를 읽고 칸에 써 넣는 도구를 써야 움직여요. 지금 반 상황만 정리해 드릴게요.\n` +
          '- 행동특성 및 종합의견 글이 있는 학생: 없음\n' +
          '- 바로 쓸 수 있는 학생: 김가람\n' +
          '- 기록이 하나도 없는 학생 1명: 이나래\n' +
          '위의 「반 전체 초안 한 번에」로 기록이 있는 학생 글을 차례로 쓸 수 있어요.',
      ],
    ]);
    expect(t.saved[ROOM]?.messages).toHaveLength(2);
  });

  it('tells a general conversation that this AI cannot talk without tools', async () => {
    const t = await aiStore({});
    t.store.setState({ view: 'general' });
    await t.state().loadConversation(GENERAL);
    await t.send('가정통신문 다듬어 줘');
    expect(shape(t.messages(GENERAL))).toEqual([
      ['me', '가정통신문 다듬어 줘'],
      [
        'note',
        '이 AI로는 일반 대화를 할 수 없어요. 설정에서 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델을 골라 주세요.',
      ],
    ]);
  });

  it("continues a general conversation naming one student and a record topic as that student's", async () => {
    const t = await aiStore(
      { draft_write: () => ({ draft: draftOf('새 글', 'v2'), versionId: 'v2' }), chat_update: () => null },
      { notes: [behaviorNote] },
    );
    t.saved[GENERAL] = { messages: [{ id: 'g1', at: '', role: 'me', text: '가정통신문 써 줘' }] };
    t.store.setState({ view: 'general' });
    await t.state().loadConversation(GENERAL);
    await t.send('김가람 행특 써 줘');
    expect(shape(t.messages(GENERAL))).toEqual([
      ['me', '가정통신문 써 줘'],
      ['note', '김가람 학생 대화로 이어 감'],
    ]);
    const key = t.state().studentChats.s1!;
    expect(key).not.toBe(KEY1);
    expect(t.state().view).toBe('student');
    expect(shape(t.messages(key))).toEqual([
      ['me', '가정통신문 써 줘'],
      ['note', '일반 대화 ‘일반 대화’에서 이어 옴'],
      ['me', '김가람 행특 써 줘'],
      ['draft', 'behavior'],
    ]);
    expect(t.messages(key)[1]?.link).toEqual({ kind: 'general', chatId: GENERAL.slice('general:'.length) });
    expect(t.inputs('draft_write')).toHaveLength(1);
  });

  it('copies the writing rules of a general conversation the list does not show yet, before any later save', async () => {
    // Continued within moments of its first save: the conversation list has not caught up.
    const t = await aiStore(
      {
        draft_write: () => ({ draft: draftOf('새 글', 'v2'), versionId: 'v2' }),
        chat_update: () => null,
        chat_memory: (args) =>
          (args?.target as { kind: string }).kind === 'general' ? { summary: '', rules: ['문장 끝은 ~함'] } : null,
        chat_rules_save: () => ({ summary: '', rules: ['문장 끝은 ~함'] }),
      },
      { notes: [behaviorNote] },
    );
    t.saved[GENERAL] = { messages: [{ id: 'g1', at: '', role: 'me', text: '가정통신문 써 줘' }] };
    t.store.setState({ view: 'general', chats: [] });
    await t.state().loadConversation(GENERAL);
    await t.send('김가람 행특 써 줘');
    const key = t.state().studentChats.s1!;
    const target = targetOf(key)!;
    expect(t.inputs('chat_rules_save')).toEqual([{ target, rules: ['문장 끝은 ~함'] }]);
    // The new conversation: its copy first, then its rules, then the save after the turn.
    const writes = t.core.calls
      .filter((c) => ['chat_save', 'chat_rules_save'].includes(c.name))
      .filter((c) => JSON.stringify((c.args?.input as { target: unknown }).target) === JSON.stringify(target))
      .map((c) => c.name);
    expect(writes.slice(0, 2)).toEqual(['chat_save', 'chat_rules_save']);
    expect(writes.slice(2).length).toBeGreaterThan(0);
    expect(writes.slice(2).every((name) => name === 'chat_save')).toBe(true);
  });

  it('keeps a general message naming two students in the general conversation', async () => {
    const t = await aiStore({});
    t.store.setState({ view: 'general' });
    await t.state().loadConversation(GENERAL);
    await t.send('김가람이랑 이나래 행특 써 줘');
    expect(t.state().view).toBe('general');
    expect(shape(t.messages(GENERAL))[0]).toEqual(['me', '김가람이랑 이나래 행특 써 줘']);
  });

  it('never uses the agent with the clipboard bridge', async () => {
    const t = await aiStore({ chat_turn: () => ({ say: '네' }) }, { provider: 'clipboard' });
    await t.send('발표를 잘해요');
    expect(t.calls('chat_agent')).toHaveLength(0);
  });
});
