import { describe, expect, it } from 'vitest';
import type { ChatMessage, ChatRecord } from '../../bridge/records';
import type { AttachmentRequest, PreparedAttachments, PrepareAttachments } from '../../pageEnv';
import { createPageStore } from '../../store';
import { conversationHandlers, deferred, scriptedCore, testEnv, type CoreHandler } from '../../testing/scriptedCore';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import { STATUS_PREFIX, waitingView } from './exchange';

const KEY1 = 'student:s1#01JAAAAAAAAAAAAAAAAAAAAAAA';
const ROOM = 'room:c1#01JCCCCCCCCCCCCCCCCCCCCCCC';
const settle = async () => {
  for (let i = 0; i < 4; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

const MATERIALS = [
  { id: 'f1', name: '상담기록.pdf', status: 'ok' },
  { id: 'p1', name: '활동사진.jpg', status: 'needs-ai' },
  { id: 'e1', name: '깨진파일.hwp', status: 'error' },
];
const asStored = (ids: readonly string[]): PreparedAttachments => ({
  files: ids.map((id) => {
    const file = MATERIALS.find((m) => m.id === id)!;
    return { id, name: file.name, status: file.status };
  }),
  notes: [],
});

interface Options {
  provider?: string;
  providers?: unknown[];
  messages?: ChatMessage[];
  /** null: the page's own default. */
  prepare?: PrepareAttachments | null;
}

async function attachStore(table: Record<string, CoreHandler>, options: Options = {}) {
  const saved: Record<string, ChatRecord> = {};
  if (options.messages) saved[KEY1] = { messages: options.messages, profile: {}, idk: 0 };
  const core = scriptedCore({
    ...conversationHandlers(saved),
    note_list: () => [],
    draft_list: () => [],
    ...table,
  });
  const requests: AttachmentRequest[] = [];
  const prepare = options.prepare === undefined ? async ({ ids }: AttachmentRequest) => asStored(ids) : options.prepare;
  let seed = 0;
  let clock = 1_000_000;
  const store = createPageStore(
    testEnv(core.client, {
      now: () => (clock += 1000),
      randomBytes: (n) => Uint8Array.from({ length: n }, () => seed++ % 250),
      ...(prepare
        ? {
            prepareAttachments: (request: AttachmentRequest) => {
              requests.push(request);
              return prepare(request);
            },
          }
        : {}),
    }),
  );
  store.setState({
    settings: {
      ai: { defaultProvider: options.provider ?? 'openai-compat', openaiCompatBaseUrl: 'http://127.0.0.1:9/v1' },
    },
    providers: (options.providers ?? []) as never[],
    classes: [makeClass({ id: 'c1', memberIds: ['s1'] }), makeClass({ id: 'c2' })],
    classId: 'c1',
    students: [makeStudent('s1', 2, 3, 1, '김가람')],
    materials: MATERIALS,
    files: MATERIALS,
    studentChats: { s1: KEY1 },
    roomChat: ROOM,
    view: 'student',
    selectedStudentId: 's1',
  });
  await store.getState().loadConversation(KEY1);
  const state = () => store.getState();
  const inputs = (name: string) =>
    core.calls.filter((c) => c.name === name).map((c) => (c.args as { input: Record<string, unknown> }).input);
  const cancels = () => core.calls.filter((c) => c.name === 'chat_cancel').map((c) => c.args?.targetKey);
  const messages = (key = KEY1) => state().conversations[key]?.messages ?? [];
  const send = (text: string, ids: string[]) => {
    store.setState({ composer: text, attach: { [KEY1]: ids } });
    return state().sendComposer();
  };
  return { store, state, core, inputs, cancels, messages, send, saved, requests };
}

const shape = (messages: readonly ChatMessage[]) => messages.map((m) => [m.role, m.role === 'ai' ? m.say : m.text]);
const unsentOf = (t: { state: () => { sendFails: Record<string, unknown> } }, message: ChatMessage | undefined) =>
  t.state().sendFails[message?.id ?? ''];

describe('a send with attached files', () => {
  it('shows the message at once while the files are made ready, then sends only the readable ones with the note', async () => {
    const held = deferred<PreparedAttachments>();
    const t = await attachStore({ chat_agent: () => ({ say: '읽었어요' }) }, { prepare: () => held.promise });
    const sending = t.send('  이번 상담 내용이에요 ', ['f1', 'e1']);
    await settle();

    expect(shape(t.messages())).toEqual([['me', '이번 상담 내용이에요']]);
    expect(t.messages()[0]!.files).toEqual([
      { id: 'f1', name: '상담기록.pdf' },
      { id: 'e1', name: '깨진파일.hwp' },
    ]);
    expect(t.state().composer).toBe('');
    expect(t.state().attach).toEqual({});
    const entry = t.state().busy[KEY1]!;
    expect(entry.kind).toBe('turn');
    expect(waitingView(entry, entry.trail!.stepAt).current).toBe('붙인 파일 읽는 중');
    expect(t.requests[0]).toMatchObject({ key: KEY1, ids: ['f1', 'e1'] });
    t.requests[0]!.progress('이름 가리는 중 · 1/2쪽');
    const moved = t.state().busy[KEY1]!;
    expect(waitingView(moved, moved.trail!.stepAt).current).toBe('이름 가리는 중 · 1/2쪽');
    expect(t.inputs('chat_agent')).toEqual([]);

    held.resolve({
      ...asStored(['f1', 'e1']),
      notes: ['가정통신문.pdf · 원본이 없어 빼고 보냈어요', '과제.jpg · 가리지 못해 빼고 보냈어요'],
    });
    await sending;
    expect(t.inputs('chat_agent')).toEqual([
      {
        target: { kind: 'student', studentId: 's1', chatId: '01JAAAAAAAAAAAAAAAAAAAAAAA' },
        teacherMessage: '이번 상담 내용이에요',
        attachedFileIds: ['f1'],
      },
    ]);
    // The teacher message once (the exchange's own), the joined note right after it.
    expect(shape(t.messages())).toEqual([
      ['me', '이번 상담 내용이에요'],
      ['note', '가정통신문.pdf · 원본이 없어 빼고 보냈어요\n과제.jpg · 가리지 못해 빼고 보냈어요'],
      ['ai', '읽었어요'],
    ]);
    expect(t.messages()[0]!.files).toHaveLength(2);
    expect(t.state().notice).toMatchObject({ message: '읽지 못한 파일은 빼고 보냈어요: 깨진파일.hwp' });
    expect(t.state().sendFails).toEqual({});
    expect(t.state().busy).toEqual({});
  });

  it.each([
    {
      name: 'a picture this AI cannot read',
      provider: 'clipboard',
      ids: ['f1', 'p1'],
      notice: '사진은 이 AI로 읽을 수 없어 빼고 보냈어요: 활동사진.jpg',
    },
    {
      name: 'a picture and a broken file',
      provider: 'clipboard',
      ids: ['f1', 'p1', 'e1'],
      notice: '읽지 못한 파일은 빼고 보냈어요: 활동사진.jpg, 깨진파일.hwp',
    },
    {
      name: 'a picture left unread by an AI that reads pictures',
      provider: 'openai-compat',
      ids: ['f1', 'p1'],
      notice: '읽지 못한 파일은 빼고 보냈어요: 활동사진.jpg',
    },
  ])('sends around $name with its notice', async ({ provider, ids, notice }) => {
    const t = await attachStore(
      { chat_turn: () => ({ say: '받았어요' }), chat_agent: () => ({ say: '받았어요' }) },
      { provider },
    );
    await t.send('상담 때 들은 이야기', ids);
    const sent = [...t.inputs('chat_turn'), ...t.inputs('chat_agent')];
    expect(sent).toHaveLength(1);
    expect(sent[0]!.attachedFileIds).toEqual(['f1']);
    expect(t.state().notice).toMatchObject({ message: notice });
    expect(shape(t.messages())[0]).toEqual(['me', '상담 때 들은 이야기']);
  });

  it.each([
    { road: 'an interviewer turn', view: 'student' as const, key: KEY1, answer: '받았어요' },
    { road: 'the class status answer', view: 'room' as const, key: ROOM, answer: STATUS_PREFIX },
  ])('puts the preparation note right after the teacher message before $road', async ({ view, key, answer }) => {
    const t = await attachStore(
      { chat_turn: () => ({ say: '받았어요' }) },
      {
        provider: 'clipboard',
        prepare: async ({ ids }) => ({ ...asStored(ids), notes: ['과제.jpg · 원본이 없어 빼고 보냈어요'] }),
      },
    );
    t.store.setState({ view, composer: '오늘 상담', attach: { [key]: ['f1'] } });
    await t.state().sendComposer();
    const shown = shape(t.saved[key]!.messages!);
    expect(shown.slice(0, 2)).toEqual([
      ['me', '오늘 상담'],
      ['note', '과제.jpg · 원본이 없어 빼고 보냈어요'],
    ]);
    expect(shown).toHaveLength(3);
    expect(String(shown[2]![1])).toContain(answer);
    expect(t.inputs('chat_turn')).toMatchObject(view === 'student' ? [{ attachedFileIds: ['f1'] }] : []);
  });

  it('sends chip answers with the files and marks the question answered once the files are ready', async () => {
    const asked: ChatMessage = {
      id: 'q1',
      at: '',
      role: 'ai',
      say: '',
      questions: [{ text: '어떤 모습?', options: ['발표', '토론'], multi: true }],
    };
    const held = deferred<PreparedAttachments>();
    const t = await attachStore(
      { chat_turn: () => ({ say: '고마워요' }) },
      { provider: 'clipboard', messages: [asked], prepare: () => held.promise },
    );
    t.state().toggleChip(`${KEY1}:q1`, 0, '발표', true);
    const sending = t.send('', ['f1']);
    await settle();
    expect(t.state().chips?.owner).toBe(`${KEY1}:q1`);
    held.resolve(asStored(['f1']));
    await sending;
    expect(t.inputs('chat_turn')).toMatchObject([
      { teacherMessage: '질문: 어떤 모습?\n답: 발표', attachedFileIds: ['f1'] },
    ]);
    expect(shape(t.messages())).toEqual([
      ['ai', ''],
      ['me', '발표'],
      ['ai', '고마워요'],
    ]);
    expect(t.messages()[0]).toMatchObject({ answered: true, answers: [{ picked: ['발표'], own: '' }] });
    expect(t.state().chips).toBeNull();
  });

  it('takes the files as they are stored when nothing prepares them', async () => {
    const t = await attachStore({ chat_turn: () => ({ say: '받았어요' }) }, { provider: 'clipboard', prepare: null });
    const stored = [...MATERIALS, { id: 'old', name: '지운 것.pdf', status: 'ok', deletedAt: '2026-01-01' }];
    t.store.setState({ materials: stored, files: stored });
    await t.send('자료 봐 줘', ['f1', 'old', 'x9']);
    expect(t.requests).toEqual([]);
    expect(t.inputs('chat_turn')).toMatchObject([{ attachedFileIds: ['f1'] }]);
    expect(t.state().notice).toMatchObject({ message: '읽지 못한 파일은 빼고 보냈어요: 지운 파일, 지운 파일' });
  });
});

describe('a send whose files did not become ready', () => {
  it('marks the message "보내지 못함" when the preparation fails, and "다시 보내기" puts text and files back', async () => {
    let calls = 0;
    const t = await attachStore(
      { chat_agent: () => ({ say: '읽었어요' }) },
      {
        prepare: async ({ ids }) => {
          if (calls++ === 0) throw new Error('파일을 아직 넣는 중이에요.');
          return asStored(ids);
        },
      },
    );
    await t.send('상담 기록 붙여요', ['f1']);
    const shown = t.messages()[0];
    expect(shape(t.messages())).toEqual([['me', '상담 기록 붙여요']]);
    expect(unsentOf(t, shown)).toEqual({ text: '상담 기록 붙여요', att: ['f1'] });
    expect(t.state().notice).toMatchObject({ message: '파일을 아직 넣는 중이에요.' });
    expect(t.inputs('chat_agent')).toEqual([]);
    expect(t.state().busy).toEqual({});
    // Kept in its conversation, so leaving the class does not lose it.
    expect(shape(t.saved[KEY1]!.messages!)).toEqual([['me', '상담 기록 붙여요']]);

    await t.state().resendUnsent(KEY1, shown!.id);
    expect(t.requests[1]).toMatchObject({ key: KEY1, ids: ['f1'] });
    expect(t.inputs('chat_agent')).toMatchObject([{ teacherMessage: '상담 기록 붙여요', attachedFileIds: ['f1'] }]);
    expect(shape(t.messages())).toEqual([
      ['me', '상담 기록 붙여요'],
      ['ai', '읽었어요'],
    ]);
    expect(t.state().sendFails).toEqual({});
  });

  it('stops the preparation and every running picture reading, and leaves the message not sent', async () => {
    let signal: AbortSignal | null = null;
    const t = await attachStore(
      { chat_agent: () => ({ say: '읽었어요' }) },
      {
        prepare: ({ signal: given }) => {
          signal = given;
          return new Promise<PreparedAttachments>(() => undefined);
        },
      },
    );
    t.store.setState({
      aiReads: { p1: { running: true, note: 'AI가 읽는 중' }, p2: { running: false, note: '' } },
    });
    const sending = t.send('사진 봐 줘', ['p1']);
    await settle();
    expect(t.state().busy[KEY1]?.kind).toBe('turn');
    await t.state().stopWork();
    await sending;

    expect(signal!.aborted).toBe(true);
    expect(t.cancels()).toEqual(['material:p1']);
    expect(unsentOf(t, t.messages()[0])).toEqual({ text: '사진 봐 줘', att: ['p1'] });
    expect(shape(t.messages())).toEqual([['me', '사진 봐 줘']]);
    expect(t.state().notice).toBeNull();
    expect(t.state().busy).toEqual({});
    expect(t.inputs('chat_agent')).toEqual([]);
  });

  it.each([
    {
      name: 'a picture with the clipboard bridge',
      provider: 'clipboard',
      providers: [],
      ids: ['p1'],
      notice: '이 AI로는 사진을 읽을 수 없어요.',
    },
    {
      name: 'a picture with an AI whose status says it cannot read pictures',
      provider: 'openai-compat',
      providers: [{ id: 'openai-compat', readsImages: false, imageNote: '이 무료 모델은 그림을 받지 않아요.' }],
      ids: ['p1'],
      notice: '이 AI로는 사진을 읽을 수 없어요. 이 무료 모델은 그림을 받지 않아요.',
    },
    {
      name: 'a broken file and a picture left unread',
      provider: 'openai-compat',
      providers: [],
      ids: ['e1', 'p1'],
      notice: '읽지 못한 파일만 있어서 보내지 않았어요.',
    },
  ])('sends nothing for only $name', async ({ provider, providers, ids, notice }) => {
    const t = await attachStore(
      { chat_turn: () => ({ say: 'x' }), chat_agent: () => ({ say: 'x' }) },
      { provider, providers },
    );
    await t.send('', ids);
    expect(t.state().notice).toMatchObject({ message: notice });
    expect(shape(t.messages())).toEqual([['me', '']]);
    expect(unsentOf(t, t.messages()[0])).toEqual({ text: '', att: ids });
    expect([...t.inputs('chat_turn'), ...t.inputs('chat_agent')]).toEqual([]);
  });

  it('shows and saves the preparation lines when nothing readable is left', async () => {
    const t = await attachStore(
      { chat_agent: () => ({ say: 'x' }) },
      { prepare: async ({ ids }) => ({ ...asStored(ids), notes: ['활동사진.jpg · 가리지 못해 빼고 보냈어요'] }) },
    );
    await t.send('', ['p1']);
    expect(shape(t.saved[KEY1]!.messages!)).toEqual([
      ['me', ''],
      ['note', '활동사진.jpg · 가리지 못해 빼고 보냈어요'],
    ]);
    expect(t.state().notice).toBeNull();
    expect(t.inputs('chat_agent')).toEqual([]);
  });

  it.each([
    { name: 'without agent tools the message stays not sent', provider: 'clipboard', agent: false },
    { name: 'with agent tools an agent run takes the text', provider: 'openai-compat', agent: true },
  ])('after the class was left meanwhile: $name', async ({ provider, agent }) => {
    const held = deferred<PreparedAttachments>();
    const t = await attachStore(
      { chat_turn: () => ({ say: '답' }), chat_agent: () => ({ say: '자료 읽었어요' }) },
      { provider, prepare: () => held.promise },
    );
    const sending = t.send('상담 기록이에요', ['f1']);
    await settle();
    const shown = t.messages()[0]!;
    t.store.setState({ classId: 'c2', conversations: {}, studentChats: {} });
    held.resolve(asStored(['f1']));
    await sending;
    await settle();

    expect(t.inputs('chat_turn')).toEqual([]);
    if (agent) {
      expect(t.inputs('chat_agent')).toMatchObject([{ teacherMessage: '상담 기록이에요', attachedFileIds: ['f1'] }]);
      expect(shape(t.saved[KEY1]!.messages!)).toEqual([
        ['me', '상담 기록이에요'],
        ['ai', '자료 읽었어요'],
      ]);
      expect(t.state().sendFails).toEqual({});
    } else {
      expect(t.inputs('chat_agent')).toEqual([]);
      // Written into its conversation, to be found marked when the class is opened again.
      expect(t.saved[KEY1]!.messages!.map((m) => m.id)).toEqual([shown.id]);
      expect(unsentOf(t, shown)).toEqual({ text: '상담 기록이에요', att: ['f1'] });
    }
  });
});

describe('picture reading progress', () => {
  it('only names what a running reading is doing', async () => {
    const t = await attachStore({});
    t.store.setState({
      aiReads: { p1: { running: true, note: 'AI가 읽는 중' }, p2: { running: false, note: '읽다가 멈췄어요.' } },
      busy: { [KEY1]: { kind: 'turn' } },
    });
    const busy = t.state().busy;
    t.state().takeChatProgress({ targetKey: 'material:p1', label: 'AI가 읽는 중 · 1 / 3쪽', step: { now: 'x' } });
    t.state().takeChatProgress({ targetKey: 'material:p2', label: 'AI가 읽는 중 · 2 / 3쪽' });
    t.state().takeChatProgress({ targetKey: 'material:p1', step: { now: '쪽 읽는 중' } });
    expect(t.state().aiReads).toEqual({
      p1: { running: true, note: 'AI가 읽는 중 · 1 / 3쪽' },
      p2: { running: false, note: '읽다가 멈췄어요.' },
    });
    expect(t.state().busy).toBe(busy);
  });
});

describe('a send with a file still being added', () => {
  it('waits for the add and sends and saves only material ids, leaving out a file whose add failed', async () => {
    const t = await attachStore({ chat_turn: () => ({ say: '받았어요' }) }, { provider: 'clipboard', prepare: null });
    const adds = { a: deferred<unknown>(), b: deferred<unknown>() };
    t.store.setState({
      reading: [
        { localId: 'local:a', name: '안내문.pdf', kind: 'pdf', adding: true },
        { localId: 'local:b', name: '메모.txt', kind: 'txt', adding: true },
      ],
      whenAdded: (id: string) => (id === 'local:a' ? adds.a.promise : adds.b.promise) as never,
    });
    const sending = t.send('자료 봐 줘', ['f1', 'local:a', 'local:b']);
    await settle();
    expect(t.inputs('chat_turn')).toEqual([]);
    const m9 = { id: 'm9', name: '안내문.pdf', status: 'ok' };
    t.store.setState({ files: [...MATERIALS, m9] });
    adds.a.resolve(m9);
    adds.b.resolve(null);
    await sending;
    expect(t.inputs('chat_turn')).toMatchObject([{ attachedFileIds: ['f1', 'm9'] }]);
    expect(JSON.stringify(t.core.calls)).not.toContain('local:');
    expect(t.messages().find((m) => m.role === 'me')?.files).toEqual([
      { id: 'f1', name: '상담기록.pdf' },
      { id: 'm9', name: '안내문.pdf' },
    ]);
    expect(t.state().notice).toMatchObject({ message: '읽지 못한 파일은 빼고 보냈어요: 메모.txt' });
  });
});
