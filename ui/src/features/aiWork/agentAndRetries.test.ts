import { describe, expect, it } from 'vitest';
import type { DraftRecord } from '../../bridge/records';
import { CHAT1, KEY1, KEY2, ROOM, GENERAL, settle, behaviorNote, draftOf, shape, aiStore } from '../../testing/aiStore';
import { deferred } from '../../testing/scriptedCore';
import { STATUS_PREFIX } from './exchange';
import { targetOf } from '../conversations';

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
