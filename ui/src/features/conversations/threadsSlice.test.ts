import { describe, expect, it } from 'vitest';
import type { ChatSummary } from '../../bridge/records';
import { classKit, makeClass, makeStudent } from '../../testing/sliceKit';
import { createConversationsSlice } from './conversationsSlice';
import { keyOf, targetOf } from './jobKeys';
import { deleteDialog } from './threadList';
import { BUSY_REFUSAL, createThreadsSlice, toggledChips } from './threadsSlice';

const CHAT_A = '01JAAAAAAAAAAAAAAAAAAAAAAA';
const CHAT_B = '01JBBBBBBBBBBBBBBBBBBBBBBB';

function kit(chats: ChatSummary[], extra: Record<string, unknown> = {}) {
  const k = classKit(
    {
      classes: [makeClass({ id: 'sub', kind: 'subject' })],
      classId: 'sub',
      students: [makeStudent('s1', 2, 3, 1, '김가람')],
      chats,
      materials: [],
      files: [],
      conversations: {},
      busy: {},
      studentChats: {},
      view: 'student',
      selectedStudentId: 's1',
      ...extra,
    },
    { chatDelete: () => null },
  );
  let serial = 0;
  Object.assign(k.state, {
    newChatId: () => `01JNEW${String(++serial).padStart(20, '0')}`,
    refreshChatList: () => k.calls.push(['refreshChatList', []]),
    loadConversation: async (key: string) => void k.calls.push(['loadConversation', [key]]),
    closePanel: () => undefined,
    selectStudent: async () => undefined,
    reloadMaterials: async () => void k.calls.push(['reloadMaterials', []]),
    loadFiles: async () => void k.calls.push(['loadFiles', []]),
  });
  // The conversation slice's own actions keep its fields; its initial fields stay the kit's.
  const conversations = createConversationsSlice(k.context);
  for (const [name, value] of Object.entries(conversations)) {
    if (typeof value === 'function' && !(name in k.state)) Object.assign(k.state, { [name]: value });
  }
  Object.assign(k.state, createThreadsSlice(k.context));
  Object.assign(k.state, extra);
  return k;
}

const studentChat = (chatId: string, updatedAt: string): ChatSummary => ({
  id: chatId,
  target: { kind: 'student', studentId: 's1', classId: 'sub', chatId },
  updatedAt,
});

describe('deleteThread', () => {
  it('refuses a busy conversation before asking the core', async () => {
    const chat = studentChat(CHAT_A, '2026-04-01T00:00:00.000Z');
    const k = kit([chat], { busy: { [keyOf(chat.target)]: { kind: 'turn' } } });
    await k.state.deleteThread(CHAT_A, 'delete');
    expect(k.notices).toEqual([BUSY_REFUSAL]);
    expect(k.names()).not.toContain('chatDelete');
  });

  it('replaces the only conversation of a student by a fresh key that keeps the class', async () => {
    const chat = studentChat(CHAT_A, '2026-04-01T00:00:00.000Z');
    const key = keyOf(chat.target);
    const k = kit([chat], { studentChats: { s1: key }, conversations: { [key]: { messages: [] } } });
    await k.state.deleteThread(CHAT_A, 'delete');
    expect(k.argsOf('chatDelete')).toEqual([[{ id: CHAT_A, files: 'delete' }]]);
    const next = targetOf(k.state.studentChats.s1!);
    expect(next).toMatchObject({ kind: 'student', studentId: 's1', classId: 'sub' });
    expect(next?.chatId).not.toBe(CHAT_A);
    expect(k.state.conversations[key]).toBeUndefined();
    expect(k.state.chats).toEqual([]);
    expect(k.names()).toEqual(expect.arrayContaining(['refreshChatList', 'loadConversation', 'reloadMaterials']));
  });

  it('falls back to the student\u2019s newest remaining conversation', async () => {
    const older = studentChat(CHAT_B, '2026-03-01T00:00:00.000Z');
    const chat = studentChat(CHAT_A, '2026-04-01T00:00:00.000Z');
    const k = kit([chat, older], { studentChats: { s1: keyOf(chat.target) } });
    await k.state.deleteThread(CHAT_A, 'move');
    expect(k.state.studentChats.s1).toBe(keyOf(older.target));
  });

  it('leaves everything as it was when the core refuses', async () => {
    const chat = studentChat(CHAT_A, '2026-04-01T00:00:00.000Z');
    const k = kit([chat], { studentChats: { s1: keyOf(chat.target) } });
    Object.assign(k.state, {
      ...createThreadsSlice({
        ...k.context,
        env: {
          ...k.context.env,
          client: {
            ...k.context.env.client,
            chatDelete: async () => {
              throw '지우지 못했습니다.';
            },
          },
        },
      }),
    });
    await k.state.deleteThread(CHAT_A, 'delete');
    expect(k.errors).toEqual(['지우지 못했습니다.']);
    expect(k.state.chats).toEqual([chat]);
    expect(k.state.studentChats.s1).toBe(keyOf(chat.target));
  });
});

describe('the delete question', () => {
  it.each([
    [0, '공용', null, ['지우기']],
    [2, '공용', '이 대화 폴더의 파일 2개', ['파일은 공용로 옮기고 지우기', '파일도 지우기']],
    [1, '반 폴더', '이 대화 폴더의 파일 1개', ['파일은 반 폴더로 옮기고 지우기', '파일도 지우기']],
  ])('with %i files in %s', (files, folder, line, labels) => {
    const dialog = deleteDialog('진로 상담', files, folder);
    expect(dialog.title).toBe('「진로 상담」 대화를 지울까요?');
    expect(dialog.filesLine).toBe(line);
    expect(dialog.choices.map((c) => c.label)).toEqual(labels);
    expect(dialog.choices.at(-1)?.files).toBe('delete');
  });

  it('counts the files filed in the conversation\u2019s folder, which only the file list holds', () => {
    const chat: ChatSummary = { id: CHAT_A, target: { kind: 'general', chatId: CHAT_A }, title: '공지' };
    const k = kit([chat], {
      materials: [{ id: 'f0', chatId: CHAT_A }],
      files: [
        { id: 'f1', folder: { kind: 'chat', chatId: CHAT_A } },
        { id: 'f2', folder: { kind: 'chat', chatId: CHAT_B } },
        { id: 'f3', folder: { kind: 'shared' } },
      ],
    });
    k.state.askDeleteThread(CHAT_A);
    expect(k.state.deleteQuestion).toEqual({ chatId: CHAT_A, title: '공지', files: 1, folder: '공용' });
  });
});

describe('cutting an exchange', () => {
  it('is refused while the conversation is busy', async () => {
    const k = kit([], { busy: { 'general:x': { kind: 'turn' } } });
    await k.state.cutExchange('general:x', 'm1');
    expect(k.notices).toEqual([BUSY_REFUSAL]);
    expect(k.names()).not.toContain('chatSave');
  });
});

describe('toggledChips', () => {
  it.each([
    [['a'], 'b', true, ['a', 'b']],
    [['a', 'b'], 'a', true, ['b']],
    [['a'], '잘 모르겠어요', true, ['잘 모르겠어요']],
    [['잘 모르겠어요'], 'a', true, ['a']],
    [['a'], 'b', false, ['b']],
    [['a'], 'a', false, []],
  ])('%j + %s (multi %s)', (picked, option, multi, expected) => {
    expect(toggledChips(picked, option, multi)).toEqual(expected);
  });
});
