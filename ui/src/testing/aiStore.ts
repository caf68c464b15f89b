// The whole page store over a scripted core for the AI work tests: a class of two students, the
// first one's conversation loaded, the conversation commands kept in memory, and helpers that
// read the calls, the inputs and the messages. Test code only.
import type { ChatMessage, ChatRecord, DraftRecord } from '../bridge/records';
import { globalTimers } from '../pageEnv';
import { createPageStore } from '../store';
import { conversationHandlers, scriptedCore, type CoreHandler } from './scriptedCore';
import { makeClass, makeStudent } from './sliceKit';

export const CHAT1 = '01JAAAAAAAAAAAAAAAAAAAAAAA';
export const KEY1 = `student:s1#${CHAT1}`;
export const KEY2 = 'student:s2#01JBBBBBBBBBBBBBBBBBBBBBBB';
export const ROOM = 'room:c1#01JCCCCCCCCCCCCCCCCCCCCCCC';
export const GENERAL = 'general:01JDDDDDDDDDDDDDDDDDDDDDDD';
export const MISSING = (name: string) => () => Promise.reject(`Command ${name} not found`);
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export const behaviorNote = { id: 'n1', studentId: 's1', evidence: '모둠 활동을 이끎', sectionKeys: ['behavior'] };
export const draftOf = (text: string, version = 'v1'): DraftRecord => ({
  id: 'd1',
  studentId: 's1',
  sectionKey: 'behavior',
  current: text,
  versions: [{ id: version, at: '', text, source: 'ai' }],
  rev: 1,
});

export interface AiStoreOptions {
  provider?: string;
  notes?: unknown[];
  drafts?: Record<string, DraftRecord>;
  messages?: ChatMessage[];
  idk?: number;
}

export async function aiStore(table: Record<string, CoreHandler>, options: AiStoreOptions = {}) {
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

export const shape = (messages: readonly ChatMessage[]) =>
  messages.map((m) => [m.role, m.role === 'ai' ? m.say : m.role === 'draft' ? m.sectionKey : m.text]);
