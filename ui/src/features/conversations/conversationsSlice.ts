// The conversation cache and its write queue: every write of one conversation waits for the one
// before it (a failed step does not stop the next), and answers that arrive after the open class
// changed are dropped.
import type { PageState } from '../../store';
import { keyOf, randomBase36, targetOf } from './jobKeys';
import type { SliceContext } from '../../pageEnv';
import type { ChatMessage, ChatSummary, Conversation } from '../../bridge/records';

export const CHAT_LIST_DELAY_MS = 300;

export interface ConversationActions {
  newMessage(fields: Partial<ChatMessage>): ChatMessage;
  // Runs `step` after every earlier step of the same key; failures go to reportError.
  queueConversation(key: string, step: () => Promise<void>): Promise<void>;
  loadConversation(key: string): Promise<void>;
  saveConversation(key: string): Promise<void>;
  appendMessages(key: string, messages: ChatMessage[]): Promise<void>;
  patchConversation(key: string, fields: Partial<Conversation>): void;
  refreshChatList(now?: boolean): void;
}

interface ConversationAnswer {
  messages?: ChatMessage[];
  profile?: Record<string, unknown> | null;
  idk?: number;
}

// Jobs that another page life left running or queued can no longer finish.
function stopLeftJobs(messages: ChatMessage[], runningHere: string | null): ChatMessage[] {
  return messages.map((message) => {
    const job = message.job;
    if (message.role !== 'job' || !job) return message;
    if (job.status !== 'running' && job.status !== 'queued') return message;
    if (runningHere !== null && job.id === runningHere) return message;
    return { ...message, job: { ...job, status: 'stopped', current: null } };
  });
}

function asConversation(answer: ConversationAnswer, runningHere: string | null): Conversation {
  return {
    messages: stopLeftJobs(Array.isArray(answer.messages) ? answer.messages : [], runningHere),
    profile: answer.profile ?? null,
    idk: typeof answer.idk === 'number' ? answer.idk : 0,
  };
}

export function conversationActions({ set, get, env }: SliceContext<PageState>): ConversationActions {
  const queues = new Map<string, Promise<void>>();
  let listTimer: ReturnType<typeof setTimeout> | undefined;

  const queueConversation = (key: string, step: () => Promise<void>) => {
    const before = queues.get(key) ?? Promise.resolve();
    const next = before.then(step).catch((error: unknown) => get().reportError(error));
    queues.set(key, next);
    void next.then(() => {
      if (queues.get(key) === next) queues.delete(key);
    });
    return next;
  };
  const putConversation = (key: string, conversation: Conversation) =>
    set((state) => ({ convs: { ...state.convs, [key]: conversation } }));

  const fetchChatList = async () => {
    const classId = get().classId;
    try {
      const chats = await env.client.chatList<ChatSummary[]>(classId);
      if (get().classId === classId) set({ chats: Array.isArray(chats) ? chats : [] });
    } catch (error) {
      get().reportError(error);
    }
  };

  return {
    newMessage(fields) {
      return {
        id: randomBase36(8, env.randomBytes),
        at: new Date(env.now()).toISOString(),
        ...fields,
      } as ChatMessage;
    },
    queueConversation,
    async loadConversation(key) {
      if (get().convs[key]) return;
      const target = targetOf(key);
      if (!target) return;
      await queueConversation(key, async () => {
        if (get().convs[key]) return;
        const classId = get().classId;
        const answer = await env.client.chatGet<ConversationAnswer>({ ...target });
        if (get().convs[key] || get().classId !== classId) return;
        putConversation(key, asConversation(answer ?? {}, get().jobRunning));
      });
    },
    async saveConversation(key) {
      await queueConversation(key, async () => {
        const conversation = get().convs[key];
        const target = targetOf(key);
        if (!conversation || !target) return;
        const known = get().chats.some((chat) => chat.target && keyOf(chat.target) === key);
        if (conversation.messages.length === 0 && !known) return;
        await env.client.chatSave({
          target,
          messages: conversation.messages,
          profile: conversation.profile,
          idk: conversation.idk,
        });
        get().refreshChatList();
      });
    },
    async appendMessages(key, messages) {
      if (messages.some((message) => message.role === 'me')) set({ msgFilter: 'all' });
      const loaded = get().convs[key];
      if (loaded) {
        putConversation(key, { ...loaded, messages: [...loaded.messages, ...messages] });
        return;
      }
      const target = targetOf(key);
      if (!target) return;
      await queueConversation(key, async () => {
        const answer = await env.client.chatGet<ConversationAnswer>({ ...target });
        const conversation = asConversation(answer ?? {}, get().jobRunning);
        await env.client.chatSave({
          target,
          messages: [...conversation.messages, ...messages],
          profile: conversation.profile,
          idk: conversation.idk,
        });
      });
    },
    patchConversation(key, fields) {
      const loaded = get().convs[key];
      if (loaded) putConversation(key, { ...loaded, ...fields });
    },
    refreshChatList(now = false) {
      clearTimeout(listTimer);
      if (now) {
        void fetchChatList();
        return;
      }
      listTimer = setTimeout(() => void fetchChatList(), CHAT_LIST_DELAY_MS);
    },
  };
}
