// The threads slice: which conversation the centre shows, the list filter, opening, starting,
// renaming, pinning and deleting conversations, cutting an exchange, opening a note's link, the
// writing rules card, and the page-side state of a conversation view (the composer's text, the
// start screen's section, the chips of the live question, the draft being edited by hand).
// Actions never throw: failures go to the notice.
import type { ChatSummary, ChatTarget, StudentRecord } from '../../bridge/records';
import type { PageState, SliceContext } from '../../store';
import { selectOpenClass } from '../classes';
import { keyOf, targetOf } from './jobKeys';
import { cutExchange } from './messageView';
import { NO_FILTER, checkThreadTitle, shownTitle, type ListFilter } from './threadList';
import { particle } from '../../lib/hangul';
import { normalizeError } from '../../bridge/errors';
import type { MaterialRecord } from '../../bridge/records';
import { answerFileName, conversationText, headingOnly } from './saveAsFile';

export type FileFormat = 'docx' | 'xlsx' | 'txt';
export const NOTHING_SAID = '아직 주고받은 말이 없어요.';

export const BUSY_REFUSAL = 'AI가 이 대화에서 일하는 중이에요. 끝나거나 멈춘 뒤 지워 주세요.';
export const NO_HOMEROOM = '그 학생의 반을 찾지 못했어요.';
export const RULES_SAVED = '작성 기준을 저장했어요';

export interface DeleteQuestion {
  chatId: string;
  title: string;
  /** Files filed in the conversation's folder. */
  files: number;
  folder: '공용' | '반 폴더';
}

export interface RulesCard {
  target: ChatTarget;
  title: string;
  text: string;
}

export interface QuestionChips {
  /** "<job key>:<message id>" */
  owner: string;
  picked: Record<number, string[]>;
  own: Record<number, string>;
}

export interface ThreadsFields {
  listFilter: ListFilter;
  renamingThread: string | null;
  deleteQuestion: DeleteQuestion | null;
  rulesCard: RulesCard | null;
  composer: string;
  startSec: string | null;
  chips: QuestionChips | null;
  /** The draft section edited in its card: "<student id>:<section key>". */
  editingDraft: string | null;
  /** The text that went to the AI, shown on demand. */
  sentText: string | null;
  /** Web search for general conversations. */
  webOn: boolean;
}

export interface ThreadsActions {
  /** The key of the conversation the centre shows. */
  shownKey(): string | null;
  setListFilter(changes: Partial<ListFilter>): void;
  studentName(studentId: string): string | null;
  openThread(chat: ChatSummary): Promise<void>;
  openRoom(): Promise<void>;
  newThread(kind: 'general' | 'room' | 'student', studentId?: string): Promise<void>;
  startThreadRename(chatId: string | null): void;
  /** null when saved; else the sentence to show at the field. */
  renameThread(chatId: string, title: string): Promise<string | null>;
  pinThread(chatId: string, pinned: boolean): Promise<void>;
  askDeleteThread(chatId: string): void;
  /** The whole conversation as a Word file in its folder ("파일로 저장" of the thread menu). */
  saveConversationAsFile(chatId: string): Promise<void>;
  /** An answer's text as a file of the format in the open conversation's folder. */
  saveAnswerAsFile(text: string, format: FileFormat): Promise<void>;
  deleteThread(chatId: string, files: 'move' | 'delete'): Promise<void>;
  askCutExchange(key: string, messageId: string): void;
  cutExchange(key: string, messageId: string): Promise<void>;
  openLink(target: ChatTarget): Promise<void>;
  openRules(target: ChatTarget, title: string): Promise<void>;
  saveRules(text: string): Promise<void>;
  setComposer(text: string): void;
  /** The picked answer chips dropped: those of conversation `key`, or any. */
  dropChips(key?: string): void;
  /** The section picked on the start screen. */
  pickStartSection(sectionKey: string | null): void;
  /** The draft card being edited ("<student id>:<section key>"), or none. */
  editDraft(card: string | null): void;
  setWebOn(on: boolean): void;
  /** Opens an address in the browser; throws when the shell refused. */
  openUrl(url: string): Promise<void>;
  showSent(text: string | null): void;
  toggleChip(owner: string, question: number, option: string, multi: boolean): void;
  setOwnAnswer(owner: string, question: number, text: string): void;
}

export type ThreadsSlice = ThreadsFields & ThreadsActions;

const DONT_KNOW = '잘 모르겠어요';

/** The picked options after a chip was pressed. */
export function toggledChips(picked: readonly string[], option: string, multi: boolean): string[] {
  const has = picked.includes(option);
  if (!multi) return has ? [] : [option];
  if (option === DONT_KNOW) return has ? [] : [DONT_KNOW];
  const rest = picked.filter((p) => p !== DONT_KNOW);
  return has ? rest.filter((p) => p !== option) : [...rest, option];
}

/** The student's conversation that replaces a deleted one: the newest remaining, else none. */
function newestOf(chats: readonly ChatSummary[], studentId: string): ChatSummary | undefined {
  return chats
    .filter((chat) => chat.target?.kind === 'student' && chat.target.studentId === studentId)
    .sort((a, b) => (b.updatedAt ?? '').localeCompare(a.updatedAt ?? ''))[0];
}

export function createThreadsSlice({ set, get, env }: SliceContext): ThreadsSlice {
  const client = env.client;
  const saveAsFile = async (chatId: string, name: string, text: string, format: FileFormat) => {
    try {
      const material = (await client.fileFromText({ chatId, name, format, text })) as MaterialRecord;
      // A workbook's stored text is the sheet read back, not the text sent.
      const stored = format === 'xlsx' ? await client.materialText(material.id).catch(() => null) : text;
      get().takeNewFile(material, typeof stored === 'string' ? stored : null);
      const saved = typeof material.name === 'string' ? material.name : name;
      get().notify(`${particle(saved, '을', '를')} 이 대화 폴더에 저장했어요.`, '보관함', () =>
        get().showChatFolder(chatId),
      );
    } catch (error) {
      get().notifyError(normalizeError(error).message);
    }
  };
  const freshKey = (target: ChatTarget) => keyOf({ ...target, chatId: get().newChatId() });
  const subjectClassId = (s: PageState) => {
    const cls = selectOpenClass(s);
    return cls?.kind === 'subject' ? cls.id : undefined;
  };
  const resetView = () => {
    set({ chips: null, editingDraft: null, startSec: null });
    get().setMessageFilter('all');
  };

  const showKey = async (kind: 'general' | 'room', key: string) => {
    resetView();
    get().pointConversation(kind, key);
    get().showView(kind);
    get().closePanel();
    await get().loadConversation(key);
  };
  const showStudentKey = async (studentId: string, key: string) => {
    resetView();
    get().pointStudentConversation(studentId, key);
    await get().selectStudent(studentId);
  };

  return {
    listFilter: NO_FILTER,
    renamingThread: null,
    deleteQuestion: null,
    rulesCard: null,
    composer: '',
    startSec: null,
    chips: null,
    editingDraft: null,
    sentText: null,
    webOn: false,

    shownKey() {
      const s = get();
      if (s.view === 'general') return s.generalChat;
      if (s.view === 'room') return s.classId ? s.roomChat : null;
      return s.selectedStudentId ? (s.studentChats[s.selectedStudentId] ?? null) : null;
    },
    setListFilter(changes) {
      set((s) => ({ listFilter: { ...s.listFilter, ...changes } }));
    },
    studentName(studentId) {
      return get().students.find((student: StudentRecord) => student.id === studentId)?.name ?? null;
    },
    async openThread(chat) {
      const target = chat.target;
      if (!target) return;
      const key = keyOf(target);
      if (target.kind === 'student') return showStudentKey(target.studentId ?? '', key);
      if (target.kind === 'room') return showKey('room', key);
      return showKey('general', key);
    },
    async openRoom() {
      const classId = get().classId;
      if (!classId) return;
      await showKey('room', get().roomChat ?? freshKey({ kind: 'room', classId }));
    },
    async newThread(kind, studentId) {
      if (kind === 'general') return showKey('general', freshKey({ kind: 'general' }));
      const s = get();
      if (!s.classId) return;
      if (kind === 'room') return showKey('room', freshKey({ kind: 'room', classId: s.classId }));
      if (!studentId) return;
      const classId = subjectClassId(s);
      await showStudentKey(studentId, freshKey({ kind: 'student', studentId, ...(classId ? { classId } : {}) }));
      get().closePanel();
    },
    startThreadRename(chatId) {
      set({ renamingThread: chatId });
    },
    async renameThread(chatId, title) {
      const problem = checkThreadTitle(title, chatId, get().chats, get().studentName);
      if (problem) return problem;
      try {
        await client.chatUpdate({ id: chatId, title: title.trim() });
        set({ renamingThread: null });
        get().refreshChatList(true);
        return null;
      } catch (error) {
        get().reportError(error);
        set({ renamingThread: null });
        return null;
      }
    },
    async pinThread(chatId, pinned) {
      try {
        await client.chatUpdate({ id: chatId, pinned });
        get().refreshChatList(true);
      } catch (error) {
        get().reportError(error);
      }
    },
    async saveConversationAsFile(chatId) {
      const chat = get().chats.find((c) => c.id === chatId);
      if (!chat?.target) return;
      await get().openThread(chat);
      const key = keyOf(chat.target);
      await get().loadConversation(key);
      const messages = get().conversations[key]?.messages ?? [];
      const studentId = chat.target.studentId ?? '';
      const text = conversationText(shownTitle(chat, get().studentName), messages, {
        sectionLabel: (sectionKey) => get().sections[sectionKey as keyof PageState['sections']]?.label ?? null,
        draftText: (message) =>
          get()
            .draftOf(studentId, String(message.sectionKey ?? ''))
            ?.versions?.find((v) => v.id === message.versionId)?.text ?? '',
      });
      if (headingOnly(text)) return void get().notify(NOTHING_SAID);
      await saveAsFile(chatId, shownTitle(chat, get().studentName), text, 'docx');
    },
    async saveAnswerAsFile(text, format) {
      const key = get().shownKey();
      const target = key ? targetOf(key) : null;
      const chatId = target?.chatId;
      if (!key || !target || !chatId || text.trim() === '') return;
      const name = answerFileName(text);
      if (!get().chats.some((c) => c.id === chatId)) {
        try {
          // The core files into the folders of saved conversations only.
          await client.chatSave({ target, messages: [], profile: get().conversations[key]?.profile ?? {}, idk: 0 });
          await client.chatUpdate({ id: chatId, title: name });
          get().refreshChatList(true);
        } catch (error) {
          return void get().reportError(error);
        }
      }
      await saveAsFile(chatId, name, text, format);
    },
    askDeleteThread(chatId) {
      const chat = get().chats.find((c) => c.id === chatId);
      if (!chat) return;
      const files = get().files.filter((f) => f.folder?.kind === 'chat' && f.folder.chatId === chatId).length;
      set({
        deleteQuestion: {
          chatId,
          title: shownTitle(chat, get().studentName),
          files,
          folder: chat.target?.kind === 'general' ? '공용' : '반 폴더',
        },
      });
    },
    async deleteThread(chatId, files) {
      set({ deleteQuestion: null });
      const chat = get().chats.find((c) => c.id === chatId);
      if (!chat?.target) return;
      const key = keyOf(chat.target);
      if (get().busy[key]) return void get().notifyError(BUSY_REFUSAL);
      try {
        await client.chatDelete({ id: chatId, files });
      } catch (error) {
        get().reportError(error);
        return;
      }
      const remaining = get().chats.filter((c) => c.id !== chatId);
      get().dropConversation(key, remaining);
      const s = get();
      const target = chat.target;
      if (s.generalChat === key) get().pointConversation('general', freshKey({ kind: 'general' }));
      if (s.roomChat === key)
        get().pointConversation('room', freshKey({ kind: 'room', classId: target.classId ?? s.classId ?? '' }));
      const studentId = target.kind === 'student' ? (target.studentId ?? '') : '';
      if (studentId && s.studentChats[studentId] === key) {
        const next = newestOf(remaining, studentId);
        const replacement = next
          ? keyOf(next.target)
          : freshKey({ kind: 'student', studentId, ...(target.classId ? { classId: target.classId } : {}) });
        get().pointStudentConversation(studentId, replacement);
      }
      get().refreshChatList(true);
      const shown = get().shownKey();
      await Promise.all([
        shown ? get().loadConversation(shown) : Promise.resolve(),
        get().reloadMaterials(),
        get().loadFiles(),
      ]);
    },
    askCutExchange(key, messageId) {
      get().askConfirm(
        '대화에서 지울까요?',
        '이 메시지와 그 답이 대화에서 지워지고, AI도 더는 보지 않아요. 쓴 글, 기록, 보관함 파일은 그대로 남아요.',
        '지우기',
        () => void get().cutExchange(key, messageId),
      );
    },
    async cutExchange(key, messageId) {
      if (get().busy[key]) return void get().notifyError(BUSY_REFUSAL);
      await get().queueConversation(key, async () => {
        const conversation = get().conversations[key];
        const target = targetOf(key);
        if (!conversation || !target) return;
        const messages = cutExchange(conversation.messages, messageId);
        if (!messages) return;
        await client.chatSave({ target, messages, profile: conversation.profile, idk: conversation.dontKnowCount });
        get().patchConversation(key, { messages });
        get().refreshChatList();
      });
    },
    async openLink(target) {
      let classId: string | null | undefined = target.kind === 'general' ? get().classId : target.classId;
      if (target.kind === 'student' && !classId) {
        const own = get().students.some((student) => student.id === target.studentId);
        if (own) classId = get().classId;
        else {
          try {
            const student = await client.studentGet(target.studentId ?? '');
            classId = get().classes.find(
              (c) =>
                c.kind === 'homeroom' &&
                c.schoolYear === student.schoolYear &&
                c.grade === student.grade &&
                c.ban === student.ban,
            )?.id;
          } catch (error) {
            get().reportError(error);
            return;
          }
          if (!classId) return void get().notifyError(NO_HOMEROOM);
        }
      }
      if (classId && classId !== get().classId) {
        await get().openClass(classId);
        if (get().classId !== classId) return;
      }
      const key = keyOf(target);
      if (target.kind === 'student') return showStudentKey(target.studentId ?? '', key);
      return showKey(target.kind, key);
    },
    async openRules(target, title) {
      try {
        const memory = await client.chatMemory(target);
        const rules = Array.isArray(memory?.rules) ? memory.rules.filter((r) => typeof r === 'string') : [];
        set({ rulesCard: { target, title, text: rules.join('\n') } });
      } catch (error) {
        get().reportError(error);
      }
    },
    async saveRules(text) {
      const card = get().rulesCard;
      if (!card) return;
      try {
        await client.chatRulesSave({ target: card.target, rules: text.split('\n') });
        set({ rulesCard: null });
        get().notify(RULES_SAVED);
      } catch (error) {
        get().reportError(error);
      }
    },
    setComposer(text) {
      set({ composer: text });
    },
    dropChips(key) {
      set((s) => (key === undefined || s.chips?.owner.startsWith(`${key}:`) ? { chips: null } : {}));
    },
    async openUrl(url) {
      await client.shell.openUrl(url);
    },
    pickStartSection(sectionKey) {
      set({ startSec: sectionKey });
    },
    editDraft(card) {
      set({ editingDraft: card });
    },
    setWebOn(on) {
      set({ webOn: on });
    },
    showSent(text) {
      set({ sentText: text });
    },
    toggleChip(owner, question, option, multi) {
      set((s) => {
        const chips = s.chips?.owner === owner ? s.chips : { owner, picked: {}, own: {} };
        const picked = toggledChips(chips.picked[question] ?? [], option, multi);
        return { chips: { ...chips, picked: { ...chips.picked, [question]: picked } } };
      });
    },
    setOwnAnswer(owner, question, text) {
      set((s) => {
        const chips = s.chips?.owner === owner ? s.chips : { owner, picked: {}, own: {} };
        return { chips: { ...chips, own: { ...chips.own, [question]: text } } };
      });
    },
  };
}
