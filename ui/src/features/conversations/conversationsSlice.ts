// The conversations slice: the conversation cache and its write queue (every write of one
// conversation waits for the one before it, a failed step does not stop the next, and answers
// that arrive after the open class changed are dropped), the class's chat list and the key of each
// student's conversation, the AI work running per conversation, and the jump from a record
// section's draft label to its card.
import type {
  ChatMessage,
  ChatProfile,
  ChatRecord,
  ChatSummary,
  ClassRecord,
  StudentRecord,
} from '../../bridge/records';
import type { TimerId } from '../../pageEnv';
import type { Trail } from './trail';
import type { SliceContext } from '../../store';
import { numberDrafts, planCards, type NumberedMessage } from '../drafts';
import { conversationKeys, keyOf, newChatId, randomBase36, targetOf } from './jobKeys';
import type { MessageFilter } from './messageView';

export type { MessageFilter };

export const CHAT_LIST_DELAY_MS = 300;
export const DRAFT_JUMP_MS = 1600;
export const FOUND_MARK_MS = 1800;
export const JOB_MESSAGE_GONE = '반 전체 대화방이 지워져 초안 쓰기를 멈췄어요.';

export interface Conversation {
  messages: ChatMessage[];
  profile: ChatProfile | null;
  /** The core's `idk` counter of the conversation. */
  dontKnowCount: number;
}

export interface BusyEntry {
  kind: 'turn' | 'draft' | 'agent';
  sectionKey?: string;
  label?: string;
  /** What the conversation shows of the job's progress. */
  trail?: Trail;
  /** An agent run's steps and the answer it has written so far. */
  steps?: string[];
  partial?: string;
}

export interface ConversationsFields {
  conversations: Record<string, Conversation>;
  chats: ChatSummary[];
  /** The key of each student's current conversation. */
  studentChats: Record<string, string>;
  roomChat: string | null;
  generalChat: string | null;
  /** AI work running, by conversation key. */
  busy: Record<string, BusyEntry>;
  messageFilter: MessageFilter;
  /** Draft card groups ("<key>:<section>") opened by the teacher. */
  openFolds: string[];
  /** The message whose card was just jumped to. */
  draftJump: string | null;
  /** The message a search went to, marked for a moment. */
  foundMessage: string | null;
  /** The file ids attached to each conversation's composer, by conversation key. */
  attach: Record<string, string[]>;
}

export interface ConversationsActions {
  newChatId(): string;
  newMessage(fields: Partial<ChatMessage>): ChatMessage;
  // Runs `step` after every earlier step of the same key; failures go to reportError.
  queueConversation(key: string, step: () => Promise<void>): Promise<void>;
  loadConversation(key: string): Promise<void>;
  saveConversation(key: string): Promise<void>;
  appendMessages(key: string, messages: ChatMessage[]): Promise<void>;
  patchConversation(key: string, fields: Partial<Conversation>): void;
  /** The `job` message of `job.id` replaced by `job` and saved: in the loaded conversation, or
   *  read, changed and saved through the key's queue. False (the error shown) when the save failed
   *  or the conversation no longer holds the message. */
  saveJobMessage(key: string, job: NonNullable<ChatMessage['job']>): Promise<boolean>;
  refreshChatList(now?: boolean): void;
  setBusy(key: string, entry?: BusyEntry): void;
  isAiWorking(): boolean;
  jumpToDraft(studentId: string, sectionKey: string, n: number): void;
  /** Marks a message as the one found (1.8 s); the log shows it even when it lies far back. */
  markFoundMessage(messageId: string): void;
  /** Takes one file off a conversation's attachments ("빼기" on its card). */
  detachFile(key: string, fileId: string): void;
  /** Files attached to a conversation (a file dragged in from the shelf, files being added). */
  attachIds(key: string, ids: readonly string[]): void;
  /** A file being added became a material: its local id replaced wherever it still stands. */
  swapAttachment(localId: string, id: string): void;
  /** A removed file: off every conversation's attachments. */
  dropAttachment(fileId: string): void;
  /** A class opened (or none is left): its chat list and the key of each of its conversations,
   *  no cached conversation, nothing attached. */
  startClassConversations(chats: ChatSummary[], opened: { cls: ClassRecord; students: StudentRecord[] } | null): void;
  /** The conversation of the general or the room view. */
  pointConversation(kind: 'general' | 'room', key: string): void;
  pointStudentConversation(studentId: string, key: string): void;
  /** A deleted conversation: out of the cache, the chat list as it remains. */
  dropConversation(key: string, remaining: ChatSummary[]): void;
  /** Several conversations at once (moving a conversation's messages), each replacing its cache. */
  putConversations(conversations: Record<string, Conversation>): void;
  setAttachments(key: string, fileIds: string[]): void;
  setMessageFilter(filter: MessageFilter): void;
  toggleFold(group: string): void;
}

export type ConversationsSlice = ConversationsFields & ConversationsActions;

// Jobs that another page life left running or queued can no longer finish; the one this page runs
// (`running`) goes on.
export function stopLeftJobs(messages: ChatMessage[], running: string | null): ChatMessage[] {
  return messages.map((message) => {
    const job = message.job;
    if (message.role !== 'job' || !job) return message;
    if (job.status !== 'running' && job.status !== 'queued') return message;
    if (running !== null && job.id === running) return message;
    return { ...message, job: { ...job, status: 'stopped', current: null } };
  });
}

function asConversation(answer: ChatRecord, running: string | null): Conversation {
  return {
    messages: stopLeftJobs(Array.isArray(answer.messages) ? answer.messages : [], running),
    profile: answer.profile ?? null,
    dontKnowCount: typeof answer.idk === 'number' ? answer.idk : 0,
  };
}

const asRecord = (conversation: Conversation, messages = conversation.messages) => ({
  messages,
  profile: conversation.profile,
  idk: conversation.dontKnowCount,
});

export function createConversationsSlice({ set, get, env }: SliceContext): ConversationsSlice {
  const queues = new Map<string, Promise<void>>();
  let listTimer: TimerId | undefined;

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
    set((state) => ({ conversations: { ...state.conversations, [key]: conversation } }));

  const fetchChatList = async () => {
    const classId = get().classId;
    try {
      const chats = await env.client.chatList(classId);
      if (get().classId === classId) set({ chats: Array.isArray(chats) ? chats : [] });
    } catch (error) {
      get().reportError(error);
    }
  };

  const draftMessages = (key: string, sectionKey: string): ChatMessage[] =>
    (get().conversations[key]?.messages ?? []).filter(
      (message) => message.role === 'draft' && message.sectionKey === sectionKey,
    );

  return {
    conversations: {},
    chats: [],
    studentChats: {},
    roomChat: null,
    generalChat: null,
    busy: {},
    messageFilter: 'all',
    openFolds: [],
    draftJump: null,
    foundMessage: null,
    attach: {},

    newChatId: () => newChatId(env.now(), env.randomBytes),
    newMessage(fields) {
      return { id: randomBase36(8, env.randomBytes), at: new Date(env.now()).toISOString(), ...fields };
    },
    queueConversation,
    async loadConversation(key) {
      if (get().conversations[key]) return;
      const target = targetOf(key);
      if (!target) return;
      // With nothing queued before it, the read goes out at once, beside whatever else the
      // opening reads, instead of after the render the opening's first changes schedule.
      const classAtRead = get().classId;
      const early = queues.has(key) ? null : env.client.chatGet({ ...target });
      early?.catch(() => undefined);
      await queueConversation(key, async () => {
        if (get().conversations[key]) return;
        const classId = early ? classAtRead : get().classId;
        const answer = await (early ?? env.client.chatGet({ ...target }));
        if (get().conversations[key] || get().classId !== classId) return;
        putConversation(key, asConversation(answer ?? {}, get().jobRunning));
      });
    },
    async saveConversation(key) {
      await queueConversation(key, async () => {
        const conversation = get().conversations[key];
        const target = targetOf(key);
        if (!conversation || !target) return;
        const known = get().chats.some((chat) => chat.target && keyOf(chat.target) === key);
        if (conversation.messages.length === 0 && !known) return;
        await env.client.chatSave({ target, ...asRecord(conversation) });
        get().refreshChatList();
      });
    },
    async appendMessages(key, messages) {
      if (messages.some((message) => message.role === 'me')) set({ messageFilter: 'all' });
      const loaded = get().conversations[key];
      if (loaded) {
        putConversation(key, { ...loaded, messages: [...loaded.messages, ...messages] });
        return;
      }
      const target = targetOf(key);
      if (!target) return;
      await queueConversation(key, async () => {
        const answer = await env.client.chatGet({ ...target });
        const conversation = asConversation(answer ?? {}, get().jobRunning);
        await env.client.chatSave({ target, ...asRecord(conversation, [...conversation.messages, ...messages]) });
      });
    },
    patchConversation(key, fields) {
      const loaded = get().conversations[key];
      if (loaded) putConversation(key, { ...loaded, ...fields });
    },
    async saveJobMessage(key, job) {
      const target = targetOf(key);
      if (!target) return false;
      let saved = false;
      const replaced = (messages: ChatMessage[]) => {
        let found = false;
        const next = messages.map((message) => {
          if (message.role !== 'job' || message.job?.id !== job.id) return message;
          found = true;
          return { ...message, job };
        });
        if (!found) throw new Error(JOB_MESSAGE_GONE);
        return next;
      };
      await queueConversation(key, async () => {
        const loaded = get().conversations[key];
        if (loaded) {
          const conversation = { ...loaded, messages: replaced(loaded.messages) };
          putConversation(key, conversation);
          await env.client.chatSave({ target, ...asRecord(conversation) });
          get().refreshChatList();
        } else {
          const conversation = asConversation((await env.client.chatGet({ ...target })) ?? {}, get().jobRunning);
          await env.client.chatSave({ target, ...asRecord(conversation, replaced(conversation.messages)) });
        }
        saved = true;
      });
      return saved;
    },
    refreshChatList(now = false) {
      env.clearTimer(listTimer);
      if (now) {
        void fetchChatList();
        return;
      }
      listTimer = env.setTimer(() => void fetchChatList(), CHAT_LIST_DELAY_MS);
    },
    setBusy(key, entry) {
      set((state) => {
        const busy = { ...state.busy };
        if (entry) busy[key] = entry;
        else delete busy[key];
        return { busy };
      });
    },
    startClassConversations(chats, opened) {
      set({ chats, conversations: {}, attach: {} });
      if (!opened) return;
      const keys = conversationKeys(opened.cls, opened.students, chats, get().generalChat, get().newChatId);
      set({ studentChats: keys.studentChats, roomChat: keys.roomChat, generalChat: keys.generalChat });
    },
    pointConversation(kind, key) {
      set(kind === 'general' ? { generalChat: key } : { roomChat: key });
    },
    pointStudentConversation(studentId, key) {
      set((s) => ({ studentChats: { ...s.studentChats, [studentId]: key } }));
    },
    dropConversation(key, remaining) {
      set((s) => {
        const conversations = { ...s.conversations };
        delete conversations[key];
        return { conversations, chats: remaining };
      });
    },
    putConversations(conversations) {
      set((s) => ({ conversations: { ...s.conversations, ...conversations } }));
    },
    setAttachments(key, fileIds) {
      set((s) => {
        const attach = { ...s.attach };
        if (fileIds.length > 0) attach[key] = fileIds;
        else delete attach[key];
        return { attach };
      });
    },
    setMessageFilter(filter) {
      set({ messageFilter: filter });
    },
    toggleFold(group) {
      set((s) => ({
        openFolds: s.openFolds.includes(group) ? s.openFolds.filter((g) => g !== group) : [...s.openFolds, group],
      }));
    },
    detachFile(key, fileId) {
      set((state) => {
        const attach = { ...state.attach };
        const left = (attach[key] ?? []).filter((id) => id !== fileId);
        if (left.length > 0) attach[key] = left;
        else delete attach[key];
        return { attach };
      });
    },
    attachIds(key, ids) {
      set((s) => {
        const now = s.attach[key] ?? [];
        return { attach: { ...s.attach, [key]: [...now, ...ids.filter((id) => !now.includes(id))] } };
      });
    },
    swapAttachment(localId, id) {
      set((s) => {
        const attach: Record<string, string[]> = {};
        for (const [key, ids] of Object.entries(s.attach))
          attach[key] = [...new Set(ids.map((one) => (one === localId ? id : one)))];
        return { attach };
      });
    },
    dropAttachment(fileId) {
      set((state) => {
        const attach: Record<string, string[]> = {};
        for (const [key, ids] of Object.entries(state.attach)) {
          const left = ids.filter((id) => id !== fileId);
          if (left.length > 0) attach[key] = left;
        }
        return { attach };
      });
    },
    isAiWorking() {
      // The conversations' jobs, the draft sheet's one-shot runs, the class-wide drafting and the
      // AI readings of picture files.
      const s = get();
      return (
        Object.keys(s.busy).length > 0 ||
        s.preparedRuns > 0 ||
        s.batch?.running === true ||
        Boolean(s.jobRunning) ||
        Object.values(s.aiReads).some((reading) => reading.running)
      );
    },
    markFoundMessage(messageId) {
      set({ foundMessage: messageId });
      env.setTimer(() => {
        if (get().foundMessage === messageId) set({ foundMessage: null });
      }, FOUND_MARK_MS);
    },
    jumpToDraft(studentId, sectionKey, n) {
      const state = get();
      if (state.view !== 'student' || state.selectedStudentId !== studentId) return;
      const key = state.studentChats[studentId];
      if (!key) return;
      const numbers = numberDrafts(get().draftOf(studentId, sectionKey));
      const entries: NumberedMessage<ChatMessage>[] = draftMessages(key, sectionKey).map((message) => ({
        message,
        n: numbers.byVersion[String(message.versionId)] ?? null,
      }));
      const target = [...entries].reverse().find((entry) => entry.n === n);
      if (!target) return;
      const busy = state.busy[key];
      const writing = busy?.kind === 'draft' && busy.sectionKey === sectionKey;
      const group = `${key}:${sectionKey}`;
      const folded = planCards(entries, numbers.inUse, writing).folded.includes(target);
      const id = target.message.id;
      set((s) => ({
        openFolds: folded && !s.openFolds.includes(group) ? [...s.openFolds, group] : s.openFolds,
        messageFilter: s.messageFilter === 'all' || s.messageFilter === 'draft' ? s.messageFilter : 'all',
        draftJump: id,
      }));
      env.setTimer(() => {
        if (get().draftJump === id) set({ draftJump: null });
      }, DRAFT_JUMP_MS);
    },
  };
}
