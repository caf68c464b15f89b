import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../bridge/records';
import { CHAT1, KEY1, settle, behaviorNote, draftOf, shape, aiStore } from '../../testing/aiStore';
import { deferred } from '../../testing/scriptedCore';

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

  it('shows the warning of a memory fold that names another student', async () => {
    const message = '다른 학생 이름이 들어 있어요: 윤가을. 맞는지 확인해 주세요.';
    const t = await aiStore({
      chat_turn: () => reply,
      chat_compact: () => ({ compacted: true, warnings: [{ code: 'OTHER', message }] }),
    });
    await t.send('축제 이야기예요');
    expect(t.calls('chat_compact')).toHaveLength(1);
    expect(t.state().notice).toMatchObject({ message });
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
