// The AI exchanges of the chat workspace: the composer's send and the road it takes (an
// interviewer turn, an agent run, the drafting of record sections, or the page's own answer), the
// progress shown while the core works, stopping, offering a failed exchange again, and what an
// answer changes in the store. A conversation runs one exchange at a time: its key is busy from
// the start of an action to its end whatever happens, and every action checks that first. The
// teacher's message is never lost: a failure leaves it with a note that offers "다시 보내기".
// Answers that arrive after another class was opened are stored in their own conversation and
// announced. Actions never throw.
import { isMissingCommand, normalizeError } from '../../bridge/errors';
import type { ChatMessage, ChatTarget, DraftRecord, NoteInput, StudentRecord } from '../../bridge/records';
import { DEFAULT_ACTIVITIES } from '../../lib/classNaming';
import { readDismissedAsks, writeDismissedAsks } from '../../lib/pageStorage';
import { filesAsTheyAre, type PreparedAttachments } from '../../pageEnv';
import { classSections, type SectionKey } from '../../lib/sections';
import type { PageState, SliceContext } from '../../store';
import { classReadiness } from '../classRoom/readiness';
import { selectOpenClass } from '../classes/classesSlice';
import { baseUrlOf, serviceLabel } from '../connection/modelChoice';
import { statusOf } from '../connection/providerState';
import { GONE_FILE } from '../composer/attachments';
import { cleanActivityNames } from '../composer/starters';
import {
  asksSubjectSection,
  composeAnswers,
  detectIntent,
  detectLength,
  detectUseThat,
  DONT_KNOW,
  SUBJECT_SECTION_ANSWER,
  type ChipAnswer,
  type Intent,
} from '../composer/requests';
import { keyOf, targetOf } from '../conversations/jobKeys';
import { withoutRepeats } from './repeats';
import { anyEvidence, studentEvidence, type Evidence, type EvidenceNote } from '../record/evidence';
import { markedLines, mentionTest, studentFileLines } from '../record/fileLines';
import { classSubject } from '../record/recordView';
import { factsFromFiles } from './fileFacts';
import {
  advanceTrail,
  AGENT_OFF_REFUSAL,
  answerSay,
  ASK_MORE,
  classStatusText,
  cleanQuestions,
  EMPTY_ANSWER,
  failureNote,
  footerSteps,
  GENERAL_NEEDS_AGENT,
  isCancelled,
  MODE_LABELS,
  newTrail,
  particle,
  type ChatProgress,
  type ChatRetry,
  type DraftMode,
} from './exchange';

export interface WriteIntent {
  sections: string[];
  targetBytes: number | null;
}

export interface DraftOutcome {
  ok: boolean;
  code?: string;
  message?: string;
  retryable?: boolean;
}

export interface TurnOptions {
  noEcho?: boolean;
  files?: FileTag[];
  attachedFileIds?: string[];
  targetBytes?: number | null;
}

export interface AgentOptions {
  noEcho?: boolean;
  display?: string;
  files?: FileTag[];
  note?: string;
  attachedFileIds?: string[];
  /** Runs instead of the page's own fallback when the agent cannot run. */
  fallback?: () => Promise<void>;
}

export interface DraftOptions {
  mode?: DraftMode;
  instruction?: string;
  targetBytes?: number | null;
  basis?: string;
  batch?: boolean;
  key?: string;
  classId?: string | null;
  from?: string;
  said?: string;
  /** A core without conversation drafting answers MISSING (no note): the caller has another road. */
  sheetFallback?: boolean;
}

interface FileTag {
  id: string;
  name: string;
}

interface ReplyAction {
  type?: string;
  sections?: unknown;
  section?: unknown;
  instruction?: unknown;
}

export interface AiReading {
  running: boolean;
  note: string;
}

export interface AiWorkFields {
  /** The connected AI cannot run agent tools: exchanges fall back to interviewer turns. */
  agentOff: boolean;
  /** Teacher messages whose send did not go out, by message id: what to put back. */
  sendFails: Record<string, { text: string; att: string[] }>;
  /** The AI readings of picture files, by file id. */
  aiReads: Record<string, AiReading>;
  /** Sections the teacher asked for that wait for something to write from, by job key. */
  writeIntents: Record<string, WriteIntent>;
  /** Draft questions already answered or dismissed: "{version id}:{index}". */
  dismissedAsks: string[];
}

export interface AiWorkActions {
  agentMode(): boolean;
  sendComposer(): Promise<void>;
  /** Puts text into the composer and sends it (the buttons that send). */
  sendText(text: string): Promise<void>;
  runTurn(studentId: string, teacherMessage: string, display: string, options?: TurnOptions): Promise<void>;
  runAgent(key: string, teacherMessage: string, options?: AgentOptions): Promise<boolean>;
  writeDraft(studentId: string, sectionKey: string, options?: DraftOptions): Promise<DraftOutcome>;
  writeSections(
    studentId: string,
    sectionKeys: readonly string[],
    targetBytes: number | null,
    basis?: string,
    said?: string,
  ): Promise<void>;
  applyReplyAction(
    studentId: string,
    action: ReplyAction,
    teacherMessage: string,
    targetBytes: number | null,
  ): Promise<void>;
  /** "다시" and "더 짧게" of a live draft card. */
  redraft(studentId: string, sectionKey: string, mode: 'again' | 'shorter'): Promise<void>;
  /** "이 영역 질문 받기" of the record panel. */
  askAboutSection(studentId: string, sectionKey: string): Promise<void>;
  /** The ask box of a draft: the answers go to an interviewer turn that asks for an edit. */
  answerDraftQuestions(
    studentId: string,
    sectionKey: string,
    versionId: string,
    answers: ReadonlyArray<{ index: number; question: string; answer: string }>,
  ): Promise<void>;
  /** Carries a general conversation over into a new conversation of the student; false when that
   *  failed (the message is then not sent). */
  continueAsStudent(generalKey: string, student: StudentRecord): Promise<boolean>;
  /** "자료에서 찾아 줘": the agent finds the student's facts in the class's files, else the page's
   *  own search turns the lines about the student into notes. */
  findInMaterials(studentId: string): Promise<void>;
  /** "조금 더 묻기" under an answer. */
  askMore(studentId: string): Promise<void>;
  retryMessage(key: string, messageId: string): Promise<void>;
  resendUnsent(key: string, messageId: string): Promise<void>;
  stopWork(): Promise<void>;
  showWarnings(warnings: unknown, quiet?: boolean): void;
  classStatusAnswer(display: string, files: FileTag[], quiet: boolean): Promise<void>;
  takeChatProgress(event: ChatProgress): void;
}

export type AiWorkSlice = AiWorkFields & AiWorkActions;

const asList = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const isSection = (key: unknown): key is SectionKey =>
  typeof key === 'string' && ['behavior', 'autonomy', 'career', 'club', 'subject_detail'].includes(key);

/** What the student has to write from, with the lines of the class's files about them. */
export function evidenceOf(
  state: Pick<PageState, 'students' | 'materials' | 'materialTexts' | 'notes'>,
  studentId: string,
): Evidence {
  const student = state.students.find((s) => s.id === studentId);
  const files = state.materials
    .filter((m) => typeof m.id === 'string')
    .map((m) => ({ id: m.id, name: typeof m.name === 'string' ? m.name : '' }));
  const lines = student ? studentFileLines(files, state.materialTexts, student, state.students) : [];
  return studentEvidence(state.notes as EvidenceNote[], studentId, lines);
}

export const ATTACH_READING = '붙인 파일 읽는 중';
export const NO_PICTURES = '이 AI로는 사진을 읽을 수 없어요.';
export const ONLY_UNREADABLE = '읽지 못한 파일만 있어서 보내지 않았어요.';
export const PICTURES_LEFT_OUT = '사진은 이 AI로 읽을 수 없어 빼고 보냈어요: ';
export const FILES_LEFT_OUT = '읽지 못한 파일은 빼고 보냈어요: ';
const ROOM_FILES = '붙인 파일을 읽고, 학생별로 학생부에 쓸 만한 사실을 찾아 기록해 주세요.';
const STUDENT_FILES = '붙인 파일을 읽고 이 학생에 대해 학생부에 쓸 만한 사실을 찾아 기록해 주세요.';

// A promise that gives up with the signal.
function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(new Error('stopped'));
    if (signal.aborted) stop();
    signal.addEventListener('abort', stop, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

const SUBJECT_SCENES = ['수행평가', '발표', '토론', '모둠 활동', '수업 중 질문', '글쓰기'];
const AGENT_FIND =
  '이 학생은 아직 저장된 기록이 없습니다. 먼저 자료에서 이 학생 부분을 찾아 읽고, 이 칸에 쓸 사실을 save_fact로 하나씩 기록한 뒤, 그 기록으로 write_draft를 불러 쓰세요. 자료에서 쓸 만한 사실을 찾지 못했을 때만 ask_teacher로 장면을 물으세요.';

const RECORD_TOPIC =
  /학교생활기록부|생기부|학생부|행특|행발|행동특성|종합의견|세특|세부능력|특기사항|창체|창의적\s*체험|자율|자치활동|동아리활동|진로활동|초안/u;

/** The one student of the class a general message is about, when it names a record topic and
 *  exactly one student by full name. */
export function namedStudent(text: string, students: readonly StudentRecord[]): StudentRecord | null {
  const normal = text.normalize('NFC');
  if (!RECORD_TOPIC.test(normal)) return null;
  const named = students.filter((s) => [...s.name].length >= 2 && normal.includes(s.name.normalize('NFC')));
  return named.length === 1 ? named[0]! : null;
}

export function createAiWorkSlice({ set, get, env }: SliceContext): AiWorkSlice {
  const client = env.client;
  const prepareAttachments = env.prepareAttachments ?? filesAsTheyAre;
  // The sends whose attachments are being made ready, by job key.
  const preparing = new Map<string, AbortController>();

  const provider = () => {
    const saved = get().settings?.ai?.defaultProvider;
    return typeof saved === 'string' ? saved : '';
  };
  const hasText = (studentId: string, sectionKey: string) =>
    (get().draftOf(studentId, sectionKey)?.current ?? '') !== '';
  const subjectClassId = () => {
    const cls = selectOpenClass(get());
    return cls?.kind === 'subject' ? cls.id : undefined;
  };
  const studentKey = (studentId: string) =>
    get().studentChats[studentId] ??
    keyOf({ kind: 'student', studentId, ...(subjectClassId() ? { classId: subjectClassId() } : {}) });
  const shortOf = (sectionKey: string) => get().sections[sectionKey as SectionKey]?.short ?? sectionKey;
  const labelOf = (sectionKey: string) => get().sections[sectionKey as SectionKey]?.label ?? sectionKey;
  const studentOf = (studentId: string): StudentRecord | undefined => get().students.find((s) => s.id === studentId);

  const whoOf = (target: ChatTarget | null, name: string | undefined) =>
    target?.kind === 'room' ? '반 전체' : target?.kind === 'general' ? '일반 대화' : (name ?? '학생');

  const note = (text: string, extra: Partial<ChatMessage> = {}) => get().newMessage({ role: 'note', text, ...extra });
  const append = (key: string, ...messages: ChatMessage[]) => get().appendMessages(key, messages);

  // Footer fields of a stored answer, from the trail of the busy entry.
  const footer = (key: string, own: readonly string[] = []) => {
    const entry = get().busy[key];
    const trail = entry?.trail;
    return {
      steps: footerSteps(trail, own),
      took: trail ? env.now() - trail.startedAt : 0,
      via: serviceLabel(provider(), trail?.model ?? null, trail?.effort ?? null, baseUrlOf(get().settings)),
    };
  };

  // After every exchange: the busy entry goes, the conversation is saved and the core folds its
  // memory (a failure of that is of no concern to the teacher).
  const finish = async (key: string, compact: boolean) => {
    get().setBusy(key);
    await get().saveConversation(key);
    if (!compact) return;
    const target = targetOf(key);
    const conversation = get().conversations[key];
    const known = get().chats.some((chat) => chat.target && keyOf(chat.target) === key);
    // A conversation no longer loaded (another class opened meanwhile) was written through its queue.
    if (!target || (conversation && !known && conversation.messages.length === 0)) return;
    await client.chatCompact(target).catch(() => undefined);
  };

  // The notice of an answer that arrived after another class was opened.
  const announce = (target: ChatTarget | null, text: string) => {
    if (!target) return;
    get().notify(text, '열기', () => void get().openLink(target));
  };

  const forgetIntent = (key: string) =>
    set((s) => {
      if (!(key in s.writeIntents)) return {};
      const writeIntents = { ...s.writeIntents };
      delete writeIntents[key];
      return { writeIntents };
    });
  const rememberIntent = (key: string, sectionKey: string, targetBytes?: number | null) =>
    set((s) => {
      const before = s.writeIntents[key] ?? { sections: [], targetBytes: null };
      const sections = before.sections.includes(sectionKey) ? before.sections : [...before.sections, sectionKey];
      return {
        writeIntents: {
          ...s.writeIntents,
          [key]: { sections, targetBytes: targetBytes ?? before.targetBytes },
        },
      };
    });
  const dropIntentSection = (key: string, sectionKey: string) =>
    set((s) => {
      const before = s.writeIntents[key];
      if (!before) return {};
      const writeIntents = { ...s.writeIntents };
      const sections = before.sections.filter((k) => k !== sectionKey);
      if (sections.length > 0) writeIntents[key] = { ...before, sections };
      else delete writeIntents[key];
      return { writeIntents };
    });

  const reloadNotesIfOpen = async (studentId: string, classId: string | null) => {
    if (get().classId === classId) await get().reloadStudentNotes(studentId);
  };

  // What an agent run saved: a student's notes for a student target, the class's for the room.
  const reloadAgentNotes = async (target: ChatTarget, classId: string | null) => {
    if (get().classId !== classId) return;
    if (target.kind === 'student') await get().reloadStudentNotes(target.studentId ?? '');
    else if (target.kind === 'room') await get().reloadClassNotes();
  };

  // The page's own question for a student without anything to write from.
  const noFactsQuestion = (studentId: string, sectionKey: string): ChatMessage => {
    const cls = selectOpenClass(get());
    const name = studentOf(studentId)?.name ?? '학생';
    const subject = cls?.kind === 'subject';
    const activities = cleanActivityNames(cls?.activityNames?.length ? cls.activityNames : DEFAULT_ACTIVITIES);
    const options = subject ? SUBJECT_SCENES : [...activities.slice(0, 4), '수업 시간', '쉬는 시간'].slice(0, 6);
    return get().newMessage({
      role: 'ai',
      local: true,
      say: `${particle(name, '은', '는')} ${shortOf(sectionKey)}에 쓸 기록이 하나도 없어서 아직 쓰지 않았어요. 기록이 하나라도 생기면 바로 쓸게요.`,
      questions: [
        {
          text: subject
            ? '이 학생은 기록이 없어요. 수업에서 기억나는 장면 하나만 골라 주세요'
            : '이 학생은 기록이 없어요. 기억나는 장면 하나만 골라 주세요',
          options,
          multi: false,
        },
      ],
      ready: [],
    });
  };

  // Pictures the chosen AI can read: any provider but the clipboard bridge, unless its status says no.
  const readsPictures = () => {
    const id = provider();
    return id !== '' && id !== 'clipboard' && statusOf(get().providers, id)?.readsImages !== false;
  };
  const noPicturesText = () => {
    const note = statusOf(get().providers, provider())?.imageNote;
    return typeof note === 'string' && note.trim() !== '' ? `${NO_PICTURES} ${note.trim()}` : NO_PICTURES;
  };

  // A teacher message that did not go out stays in its conversation (written there when the
  // conversation left the store meanwhile), marked with what "다시 보내기" puts back.
  const leaveUnsent = async (key: string, message: ChatMessage, text: string, att: readonly string[]) => {
    set((s) => ({ sendFails: { ...s.sendFails, [message.id]: { text, att: [...att] } } }));
    if (!get().conversations[key]?.messages.some((m) => m.id === message.id)) await append(key, message);
    await get().saveConversation(key);
  };
  const takeAway = (key: string, messageId: string) => {
    const conversation = get().conversations[key];
    if (conversation)
      get().patchConversation(key, { messages: conversation.messages.filter((m) => m.id !== messageId) });
  };

  // Makes the attached files ready while the message shows with "붙인 파일 읽는 중"; null when the
  // preparation failed or was stopped (the message is then left not sent).
  const prepareSend = async (
    key: string,
    shown: ChatMessage,
    text: string,
    attached: readonly string[],
  ): Promise<PreparedAttachments | null> => {
    await get().loadConversation(key);
    await append(key, shown);
    const controller = new AbortController();
    preparing.set(key, controller);
    const live = (line: string) => ({
      kind: 'turn' as const,
      trail: advanceTrail(get().busy[key]?.trail ?? newTrail(env.now()), { step: { now: line } }, env.now()),
    });
    get().setBusy(key, live(ATTACH_READING));
    let prepared: PreparedAttachments | null = null;
    try {
      prepared = await untilAborted(
        prepareAttachments({
          key,
          ids: [...attached],
          signal: controller.signal,
          materials: get().materials,
          progress: (line) => {
            if (preparing.get(key) === controller && !controller.signal.aborted) get().setBusy(key, live(line));
          },
        }),
        controller.signal,
      );
    } catch (error) {
      if (!controller.signal.aborted) get().reportError(error);
    }
    preparing.delete(key);
    get().setBusy(key);
    if (prepared && !controller.signal.aborted) return prepared;
    await leaveUnsent(key, shown, text, attached);
    return null;
  };

  return {
    agentOff: false,
    sendFails: {},
    aiReads: {},
    writeIntents: {},
    dismissedAsks: readDismissedAsks(env.storage),

    agentMode() {
      const id = provider();
      return id !== '' && id !== 'clipboard' && !get().agentOff;
    },

    async sendText(text) {
      get().setComposer(text);
      await get().sendComposer();
    },

    async sendComposer() {
      const state = get();
      const key = state.shownKey();
      if (!key || state.busy[key]) return;
      const target = targetOf(key);
      if (!target) return;
      const conversation = state.conversations[key];
      const messages = conversation?.messages ?? [];
      const lastAi = [...messages].reverse().find((m) => m.role === 'ai');
      const questions = cleanQuestions(lastAi?.questions);
      let answers: ChipAnswer[] = [];
      if (lastAi && lastAi.answered !== true && questions.length > 0 && state.chips?.owner === `${key}:${lastAi.id}`) {
        const chips = state.chips;
        answers = questions.map((_, i) => ({ picked: chips.picked[i] ?? [], own: (chips.own[i] ?? '').trim() }));
        if (!answers.some((a) => a.picked.length > 0 || a.own !== '')) answers = [];
      }
      const text = state.composer.trim();
      const attached = state.attach[key] ?? [];
      if (answers.length === 0 && text === '' && attached.length === 0) return;

      if (target.kind === 'general' && answers.length === 0) {
        const student = namedStudent(text, state.students);
        if (student) {
          if (await get().continueAsStudent(key, student)) await get().sendComposer();
          return;
        }
      }

      const files: FileTag[] = attached.map((id) => ({
        id,
        name: String(state.materials.find((m) => m.id === id)?.name ?? ''),
      }));
      // What was sent leaves the composer; with attachments the chips stay until they are made ready.
      set((s) => {
        const attach = { ...s.attach };
        delete attach[key];
        return { composer: '', ...(attached.length > 0 ? {} : { chips: null }), attach };
      });
      let readable: string[] = [];
      let prepNote = '';
      const answered = answers.length > 0;
      if (attached.length > 0) {
        const classId = get().classId;
        const shown = get().newMessage({ role: 'me', text, files });
        const prepared = await prepareSend(key, shown, text, attached);
        if (!prepared) return;
        const byId = new Map(prepared.files.map((file) => [file.id, file]));
        readable = attached.filter((id) => byId.get(id)?.status === 'ok');
        const rest = attached.filter((id) => byId.get(id)?.status !== 'ok');
        const pictures = readsPictures() ? [] : rest.filter((id) => byId.get(id)?.status === 'needs-ai');
        const notes = prepared.notes.filter((line) => typeof line === 'string' && line.trim() !== '');
        prepNote = notes.join('\n');
        if (!answered && text === '' && readable.length === 0) {
          if (notes.length > 0) await append(key, note(prepNote));
          else get().notify(pictures.length > 0 ? noPicturesText() : ONLY_UNREADABLE);
          await leaveUnsent(key, shown, text, attached);
          return;
        }
        if (target.kind !== 'general' && get().classId !== classId && !get().agentMode()) {
          await leaveUnsent(key, shown, text, attached);
          return;
        }
        takeAway(key, shown.id);
        if (rest.length > 0) {
          const names = rest.map((id) => byId.get(id)?.name || GONE_FILE).join(', ');
          get().notify(`${pictures.length === rest.length ? PICTURES_LEFT_OUT : FILES_LEFT_OUT}${names}`);
        }
        set((s) => (s.chips?.owner.startsWith(`${key}:`) ? { chips: null } : {}));
        if (target.kind !== 'general' && get().classId !== classId) {
          await get().runAgent(key, text || (target.kind === 'room' ? ROOM_FILES : STUDENT_FILES), {
            display: text,
            files,
            ...(readable.length > 0 ? { attachedFileIds: readable } : {}),
            ...(prepNote ? { note: prepNote } : {}),
          });
          return;
        }
      }
      const fileIds = readable.length > 0 ? { attachedFileIds: readable } : {};
      const withNote = prepNote ? { note: prepNote } : {};
      // The teacher message and the preparation's note, for the roads that do not echo it themselves.
      const echo = async (display: string) => {
        await append(
          key,
          get().newMessage({ role: 'me', text: display, ...(files.length ? { files } : {}) }),
          note(prepNote),
        );
      };

      if (target.kind === 'general') {
        await get().runAgent(key, text, { display: text, files, ...fileIds, ...withNote });
        return;
      }
      if (answered && lastAi) {
        get().patchConversation(key, {
          messages: (get().conversations[key]?.messages ?? messages).map((m) =>
            m.id === lastAi.id ? { ...m, answered: true, answers } : m,
          ),
        });
      }
      const composed = composeAnswers(answered ? questions : [], answers, text, conversation?.dontKnowCount ?? 0);
      const cls = selectOpenClass(get());
      const sections = classSections(cls);

      if (target.kind === 'room') {
        if (get().agentMode()) {
          const instruction = answered
            ? [composeAnswers(questions, answers, '', 0).teacherMessage, ...(text ? [`교사의 말: ${text}`] : [])].join(
                '\n',
              )
            : text || ROOM_FILES;
          await get().runAgent(key, instruction, { display: composed.display || text, files, ...fileIds, ...withNote });
        } else if (prepNote) {
          await echo(composed.display || text);
          await get().classStatusAnswer(composed.display || text, files, true);
        } else await get().classStatusAnswer(composed.display || text, files, false);
        return;
      }

      const studentId = target.studentId ?? '';
      let intent: Intent | null = null;
      let basis: string | undefined;
      if (!answered && text !== '' && readable.length === 0) {
        const lastDraft = [...messages].reverse().find((m) => m.role === 'draft');
        const hint = typeof lastDraft?.sectionKey === 'string' ? lastDraft.sectionKey : get().startSec;
        intent = detectIntent(text, hint, (k) => hasText(studentId, k), sections);
        const useThat = detectUseThat(messages, text, hint, sections);
        if (useThat) {
          basis = useThat.basis;
          const targetBytes = detectLength(text);
          intent = hasText(studentId, useThat.section)
            ? { kind: 'edit', section: useThat.section, instruction: text, targetBytes }
            : { kind: 'write', sections: [useThat.section], targetBytes };
        }
      }
      get().patchConversation(key, { dontKnowCount: composed.idk });

      if (!answered && asksSubjectSection(text, sections)) {
        await append(
          key,
          get().newMessage({ role: 'me', text, files }),
          ...(prepNote ? [note(prepNote)] : []),
          get().newMessage({ role: 'ai', local: true, say: SUBJECT_SECTION_ANSWER }),
        );
        await get().saveConversation(key);
        return;
      }
      if (!answered && intent) {
        await append(key, get().newMessage({ role: 'me', text, files }), ...(prepNote ? [note(prepNote)] : []));
        await get().saveConversation(key);
        forgetIntent(key);
        if (intent.kind === 'edit') {
          await get().writeDraft(studentId, intent.section, {
            mode: 'edit',
            instruction: intent.instruction,
            targetBytes: intent.targetBytes,
            basis,
            key,
          });
        } else await get().writeSections(studentId, intent.sections, intent.targetBytes, basis, text);
        return;
      }
      if (!answered && get().agentMode()) {
        await get().runAgent(key, text || STUDENT_FILES, { display: text, files, ...fileIds, ...withNote });
        return;
      }
      if (prepNote) {
        await echo(composed.display);
        await get().runTurn(studentId, composed.teacherMessage, composed.display, { noEcho: true, ...fileIds });
      } else await get().runTurn(studentId, composed.teacherMessage, composed.display, { files, ...fileIds });
    },

    async runTurn(studentId, teacherMessage, display, options = {}) {
      const key = studentKey(studentId);
      if (get().busy[key]) return;
      const target = targetOf(key);
      if (!target) return;
      const classId = get().classId;
      const name = studentOf(studentId)?.name;
      await get().loadConversation(key);
      if (!options.noEcho) {
        await append(
          key,
          get().newMessage({ role: 'me', text: display, ...(options.files?.length ? { files: options.files } : {}) }),
        );
      }
      get().setBusy(key, { kind: 'turn', trail: newTrail(env.now()) });
      let failed = false;
      let action: ReplyAction | null = null;
      try {
        await get().saveConversation(key);
        const reply = (await client.chatTurn({
          target,
          teacherMessage,
          ...(options.attachedFileIds?.length ? { attachedFileIds: options.attachedFileIds } : {}),
        })) as Record<string, unknown> | null;
        const questions = cleanQuestions(reply?.questions);
        const ready = asList<unknown>(reply?.ready).filter(isSection);
        await append(
          key,
          get().newMessage({
            role: 'ai',
            say: answerSay(reply?.say, questions),
            questions,
            ready,
            ...(typeof reply?.sent === 'string' ? { sent: reply.sent } : {}),
            ...footer(key),
          }),
        );
        const profile = reply?.profile as Record<string, unknown> | undefined;
        const changes: Record<string, string> = {};
        for (const field of ['career', 'club', 'role']) {
          const value = profile?.[field];
          if (typeof value === 'string' && value.trim() !== '') changes[field] = value.trim();
        }
        const conversation = get().conversations[key];
        if (conversation && Object.keys(changes).length > 0)
          get().patchConversation(key, { profile: { ...(conversation.profile ?? {}), ...changes } });
        if (asList(reply?.savedNoteIds).length > 0 || asList(reply?.captured).length > 0)
          await reloadNotesIfOpen(studentId, classId);
        get().showWarnings(reply?.warnings);
        if (reply?.action && typeof reply.action === 'object') action = reply.action as ReplyAction;
      } catch (error) {
        failed = true;
        const failure = failureNote(error, { kind: 'turn', text: teacherMessage, display });
        await append(key, note(failure.text, failure.retry ? { retry: failure.retry } : {}));
        if (isCancelled(error)) {
          await finish(key, true);
          return;
        }
      }
      await finish(key, true);
      if (get().classId !== classId) {
        announce(target, `${whoOf(target, name)} · ${failed ? '못 끝냄' : '답 도착'}`);
        return;
      }
      if (failed) return;
      if (action) {
        forgetIntent(key);
        await get().applyReplyAction(studentId, action, teacherMessage, options.targetBytes ?? null);
        return;
      }
      const waiting = get().writeIntents[key];
      const first = waiting?.sections[0];
      if (waiting && first && anyEvidence(evidenceOf(get(), studentId), first) > 0) {
        forgetIntent(key);
        await get().writeSections(studentId, waiting.sections, waiting.targetBytes);
      }
    },

    async runAgent(key, teacherMessage, options = {}) {
      if (get().busy[key]) return false;
      const target = targetOf(key);
      if (!target) return false;
      const classId = get().classId;
      const name = target.kind === 'student' ? studentOf(target.studentId ?? '')?.name : undefined;
      const display = options.display ?? teacherMessage;
      await get().loadConversation(key);
      if (!options.noEcho)
        await append(
          key,
          get().newMessage({ role: 'me', text: display, ...(options.files?.length ? { files: options.files } : {}) }),
        );
      if (options.note) await append(key, note(options.note));
      get().setBusy(key, { kind: 'agent', steps: [], partial: '', trail: newTrail(env.now()) });
      let ok = false;
      let fallBack = false;
      let stopped = false;
      const retryKind = target.kind === 'room' ? 'room' : 'agent';
      try {
        await get().saveConversation(key);
        const cli = ['claude-cli', 'codex-cli'].includes(provider());
        const reply = (await client.chatAgent({
          target,
          teacherMessage,
          ...(options.attachedFileIds?.length ? { attachedFileIds: options.attachedFileIds } : {}),
          ...(target.kind === 'general' && get().webOn && cli ? { web: true } : {}),
        })) as Record<string, unknown> | null;
        const studentId = target.kind === 'student' ? (target.studentId ?? '') : '';
        if (asList(reply?.savedNoteIds).length > 0) await reloadAgentNotes(target, classId);
        if (asList(reply?.files).length > 0 && get().classId === classId) await get().reloadMaterials();
        const wrote = asList<{ studentId?: string; sectionKey?: string }>(reply?.wrote).filter(
          (item) => typeof item?.studentId === 'string' && isSection(item.sectionKey),
        );
        if (wrote.length > 0 && get().classId === classId) {
          for (const id of new Set(wrote.map((item) => item.studentId!))) await get().reloadStudentDrafts(id);
          for (const item of wrote) {
            const draft = get().draftOf(item.studentId!, item.sectionKey!);
            const versionId = draft?.versions?.[draft.versions.length - 1]?.id;
            const message = get().newMessage({ role: 'draft', sectionKey: item.sectionKey, versionId });
            if (item.studentId === studentId) await append(key, message);
            else {
              const other = get().studentChats[item.studentId!];
              if (!other) continue;
              await append(
                other,
                note(`반 전체 대화방에서 ${particle(shortOf(item.sectionKey!), '을', '를')} 썼어요.`),
                message,
              );
              await get().saveConversation(other);
            }
          }
        }
        const questions = cleanQuestions(reply?.questions);
        const writtenTexts = wrote
          .map((item) => get().draftOf(item.studentId!, item.sectionKey!)?.current ?? '')
          .filter((text) => text !== '');
        const say = withoutRepeats(typeof reply?.say === 'string' ? reply.say : '', writtenTexts).trim();
        const steps = asList<unknown>(reply?.steps).filter((s): s is string => typeof s === 'string');
        const nothing =
          say.replace(/<[^>]*>/gu, '').trim() === '' &&
          questions.length === 0 &&
          wrote.length === 0 &&
          asList(reply?.files).length === 0 &&
          asList(reply?.savedNoteIds).length === 0 &&
          !reply?.batch;
        if (nothing && steps.length > 0) {
          await append(
            key,
            note('AI의 답이 비어 왔어요. 한 번 더 보내 주세요.', {
              retry: { kind: retryKind, text: teacherMessage, display } satisfies ChatRetry,
            }),
          );
        } else {
          await append(
            key,
            get().newMessage({
              role: 'ai',
              say: say === '' && questions.length === 0 && steps.length === 0 ? EMPTY_ANSWER : say,
              questions,
              ready: [],
              ...footer(key, steps),
              ...(typeof reply?.sent === 'string' ? { sent: reply.sent } : {}),
              ...(Array.isArray(reply?.sources) && reply.sources.length > 0 ? { sources: reply.sources } : {}),
              ...(reply?.masked === true ? { masked: true } : {}),
            }),
          );
        }
        if (target.kind === 'room' && wrote.length > 0)
          await append(key, get().newMessage({ role: 'wrote', items: wrote }));
        get().showWarnings(reply?.warnings);
        ok = true;
      } catch (error) {
        const message = normalizeError(error).message;
        stopped = isCancelled(error);
        if (!stopped && (isMissingCommand(error) || message.includes(AGENT_OFF_REFUSAL))) {
          set({ agentOff: true });
          fallBack = true;
        } else {
          const entry = get().busy[key];
          if (entry && ((entry.steps?.length ?? 0) > 0 || (entry.partial ?? '') !== '')) {
            await append(
              key,
              get().newMessage({
                role: 'ai',
                say: entry.partial ?? '',
                steps: entry.steps ?? [],
                questions: [],
                ready: [],
              }),
            );
          }
          await reloadAgentNotes(target, classId);
          if (get().classId === classId) {
            if (target.kind === 'student') await get().reloadStudentDrafts(target.studentId ?? '');
            else if (target.kind === 'room') await get().reloadClassDrafts();
          }
          await append(
            key,
            stopped
              ? note('멈췄어요. 이미 한 일(기록, 쓴 글)은 남아 있어요.')
              : note(message, { retry: { kind: retryKind, text: teacherMessage, display } satisfies ChatRetry }),
          );
        }
      }
      await finish(key, !fallBack);
      if (fallBack) {
        if (options.fallback) await options.fallback();
        else if (target.kind === 'student')
          await get().runTurn(target.studentId ?? '', `교사가 직접 한 말: ${teacherMessage}`, display, {
            noEcho: true,
            attachedFileIds: options.attachedFileIds,
          });
        else if (target.kind === 'room') await get().classStatusAnswer(display, options.files ?? [], true);
        else {
          await append(key, note(GENERAL_NEEDS_AGENT));
          await get().saveConversation(key);
        }
        return false;
      }
      if (get().classId !== classId && !stopped)
        announce(target, `${whoOf(target, name)} · ${ok ? '답 도착' : '못 끝냄'}`);
      return ok;
    },

    async writeDraft(studentId, sectionKey, options = {}) {
      const key = options.key ?? studentKey(studentId);
      const classId = options.classId !== undefined ? options.classId : (subjectClassId() ?? null);
      if (get().busy[key]) return { ok: false, code: 'busy' };
      const target = targetOf(key);
      const openClass = get().classId;
      const name = studentOf(studentId)?.name;
      const mode: DraftMode = options.mode ?? 'new';
      const nothing = () =>
        !hasText(studentId, sectionKey) && anyEvidence(evidenceOf(get(), studentId), sectionKey) === 0;
      if (!options.batch && !options.basis && nothing()) {
        const evidence = evidenceOf(get(), studentId);
        if (get().agentMode() && evidence.fileLines.length > 0) {
          await get().loadConversation(key);
          await append(key, note('아직 기록이 없어 자료에서 먼저 찾아볼게요.'));
          const lines = [
            ...(options.said ? [`교사의 말: ${options.said}`] : []),
            `${labelOf(sectionKey)} 칸을 써 주세요.${options.targetBytes ? ` 길이는 ${options.targetBytes}바이트로 써 주세요.` : ''}`,
            AGENT_FIND,
          ];
          const ran = await get().runAgent(key, lines.join('\n'), {
            noEcho: true,
            display: options.said || `${shortOf(sectionKey)} 써 줘`,
            fallback: async () => undefined,
          });
          if (get().classId !== openClass) return { ok: ran };
          if (hasText(studentId, sectionKey)) return { ok: true };
          if (!ran && get().agentMode()) return { ok: false, code: 'STOPPED' };
          if (ran && nothing()) {
            rememberIntent(key, sectionKey, options.targetBytes);
            return { ok: false, code: 'NO_FACTS' };
          }
        }
        if (nothing()) {
          await get().loadConversation(key);
          await append(key, noFactsQuestion(studentId, sectionKey));
          await get().saveConversation(key);
          rememberIntent(key, sectionKey, options.targetBytes);
          return { ok: false, code: 'NO_FACTS' };
        }
      }
      get().setBusy(key, { kind: 'draft', sectionKey, label: MODE_LABELS[mode], trail: newTrail(env.now()) });
      try {
        await get().loadConversation(key);
        const reply = (await client.draftWrite({
          studentId,
          sectionKey,
          mode,
          ...(options.instruction ? { instruction: options.instruction } : {}),
          ...(options.batch ? { batch: true } : {}),
          ...(classId ? { classId } : {}),
          ...(options.targetBytes ? { targetBytes: options.targetBytes } : {}),
          ...(target?.chatId ? { chatId: target.chatId } : {}),
          ...(options.basis ? { basis: options.basis } : {}),
        })) as { draft?: DraftRecord; versionId?: string; sent?: string; warnings?: unknown } | null;
        if (reply?.draft) get().mergeDraft(reply.draft);
        dropIntentSection(key, sectionKey);
        if (options.batch)
          await append(
            key,
            note(`${options.from ?? '반 전체 초안'}에서 ${particle(shortOf(sectionKey), '을', '를')} 썼어요.`),
          );
        await append(
          key,
          get().newMessage({
            role: 'draft',
            sectionKey,
            versionId: reply?.versionId,
            ...(typeof reply?.sent === 'string' ? { sent: reply.sent } : {}),
          }),
        );
        get().showWarnings(reply?.warnings, options.batch === true);
        if (!options.batch && get().classId !== openClass)
          announce(target, `${whoOf(target, name)} · ${shortOf(sectionKey)} 씀`);
        return { ok: true };
      } catch (error) {
        if (options.sheetFallback && isMissingCommand(error)) return { ok: false, code: 'MISSING' };
        const failure = failureNote(error, {
          kind: 'draft',
          text: '',
          sectionKey,
          mode,
          instruction: options.instruction ?? '',
        });
        await append(key, note(failure.text, failure.retry ? { retry: failure.retry } : {}));
        if (!options.batch && !isCancelled(error) && get().classId !== openClass)
          announce(target, `${whoOf(target, name)} · 못 끝냄`);
        const ai = normalizeError(error).ai;
        return { ok: false, code: ai?.code, message: normalizeError(error).message, retryable: ai?.retryable === true };
      } finally {
        get().setBusy(key);
        await get().saveConversation(key);
      }
    },

    async writeSections(studentId, sectionKeys, targetBytes, basis, said) {
      const key = studentKey(studentId);
      let noFacts = false;
      for (const sectionKey of sectionKeys) {
        const mode: DraftMode = hasText(studentId, sectionKey) ? 'again' : 'new';
        if (noFacts && mode === 'new') {
          rememberIntent(key, sectionKey, targetBytes);
          continue;
        }
        const outcome = await get().writeDraft(studentId, sectionKey, { mode, targetBytes, basis, said });
        if (outcome.ok) continue;
        if (outcome.code === 'NO_FACTS') noFacts = true;
        else return;
      }
    },

    async applyReplyAction(studentId, action, teacherMessage, targetBytes) {
      const length = detectLength(teacherMessage) ?? targetBytes;
      const sections = classSections(selectOpenClass(get()));
      if (action.type === 'write') {
        const wanted = asList<unknown>(action.sections).filter(
          (k): k is SectionKey => isSection(k) && sections.includes(k),
        );
        await get().writeSections(studentId, wanted, length, undefined, teacherMessage);
        return;
      }
      const key = studentKey(studentId);
      const lastDraft = [...(get().conversations[key]?.messages ?? [])].reverse().find((m) => m.role === 'draft');
      const section = isSection(action.section) ? action.section : lastDraft?.sectionKey;
      if (!isSection(section) || !sections.includes(section)) return;
      const instruction = typeof action.instruction === 'string' ? action.instruction : '';
      if (hasText(studentId, section))
        await get().writeDraft(studentId, section, { mode: 'edit', instruction, targetBytes: length });
      else await get().writeDraft(studentId, section, { mode: 'new', targetBytes: length });
    },

    async redraft(studentId, sectionKey, mode) {
      const key = studentKey(studentId);
      if (get().busy[key]) return;
      await get().loadConversation(key);
      await append(key, get().newMessage({ role: 'me', text: mode === 'again' ? '다시 써 줘' : '더 짧게' }));
      await get().writeDraft(studentId, sectionKey, { mode, key });
    },

    async askAboutSection(studentId, sectionKey) {
      get().closePanel();
      await get().runTurn(
        studentId,
        `교사가 직접 한 말: ${labelOf(sectionKey)}에 쓸 거리를 물어봐 주세요.`,
        `${shortOf(sectionKey)} 쓸 거리를 물어봐 주세요.`,
      );
    },

    async answerDraftQuestions(studentId, sectionKey, versionId, answers) {
      if (get().busy[studentKey(studentId)] || answers.length === 0) return;
      const dismissed = [...get().dismissedAsks];
      for (const { index } of answers) {
        const id = `${versionId}:${index}`;
        if (!dismissed.includes(id)) dismissed.push(id);
      }
      set({ dismissedAsks: writeDismissedAsks(env.storage, dismissed) });
      const known = answers.filter((a) => a.answer.trim() !== '' && a.answer !== DONT_KNOW);
      if (known.length === 0) return;
      const version = get()
        .draftOf(studentId, sectionKey)
        ?.versions?.find((v) => v.id === versionId);
      const message =
        '초안을 더 살리려고 물은 질문에 교사가 답함.\n' +
        known.map((a) => `질문: ${a.question}\n답: ${a.answer.trim()}\n`).join('') +
        `이 답을 captured에 넣고, action으로 ${sectionKey} 초안을 고쳐 줘(type "edit", instruction "새로 알게 된 사실을 장면 속에 자연스럽게 녹여 넣기").`;
      await get().runTurn(studentId, message, known.map((a) => `${a.question} → ${a.answer.trim()}`).join('\n'), {
        targetBytes: typeof version?.target === 'number' ? version.target : null,
      });
    },

    async continueAsStudent(generalKey, student) {
      const general = targetOf(generalKey);
      if (!general) return false;
      const classId = subjectClassId();
      const newKey = keyOf({
        kind: 'student',
        studentId: student.id,
        ...(classId ? { classId } : {}),
        chatId: get().newChatId(),
      });
      const target = targetOf(newKey)!;
      const summary = get().chats.find((chat) => chat.target && keyOf(chat.target) === generalKey);
      const title = summary?.title?.trim() || '';
      let copied: ChatMessage[] = [];
      // Each conversation's writes go through its own queue: the general conversation's rules are
      // read after its saves under way, and the new conversation's save, title and rules land
      // before any later save of it. The list may not show a conversation saved in the last
      // moments yet, so the rules are asked of the core whether or not it does.
      let failure: { error: unknown } | null = null;
      const step = (key: string, work: () => Promise<void>) =>
        get().queueConversation(key, async () => {
          if (failure) return;
          try {
            await work();
          } catch (error) {
            failure = { error };
          }
        });
      await get().loadConversation(generalKey);
      const before = (get().conversations[generalKey]?.messages ?? []).filter((m) => !(m.role === 'note' && m.link));
      if (before.length > 0) {
        let rules: string[] = [];
        await step(generalKey, async () => {
          const memory = (await client.chatMemory(general)) as { rules?: unknown } | null;
          rules = asList<unknown>(memory?.rules).filter((r): r is string => typeof r === 'string');
        });
        copied = [
          ...before.map((m) => ({ ...m, id: get().newMessage({}).id })),
          note(`일반 대화 ‘${title || '일반 대화'}’에서 이어 옴`, { link: general }),
        ];
        await step(newKey, async () => {
          await client.chatSave({ target, messages: copied, profile: {}, idk: 0 });
          if (title && target.chatId) await client.chatUpdate({ id: target.chatId, title });
          if (rules.length > 0) await client.chatRulesSave({ target, rules });
        });
      }
      if (failure) {
        get().reportError((failure as { error: unknown }).error);
        return false;
      }
      await append(generalKey, note(`${student.name} 학생 대화로 이어 감`, { link: target }));
      await get().saveConversation(generalKey);
      set((s) => {
        const attach = { ...s.attach };
        if (attach[generalKey]) {
          attach[newKey] = attach[generalKey]!;
          delete attach[generalKey];
        }
        return {
          attach,
          conversations: { ...s.conversations, [newKey]: { messages: copied, profile: {}, dontKnowCount: 0 } },
          studentChats: { ...s.studentChats, [student.id]: newKey },
          view: 'student',
          selectedStudentId: student.id,
        };
      });
      await get().reloadStudentDrafts(student.id);
      get().refreshChatList(true);
      return true;
    },

    async findInMaterials(studentId) {
      const key = studentKey(studentId);
      if (get().busy[key]) return;
      const local = async (asFallback: boolean) => {
        if (get().busy[key]) return;
        const student = studentOf(studentId);
        const cls = selectOpenClass(get());
        if (!student || !cls) return;
        get().setBusy(key, { kind: 'turn', trail: newTrail(env.now()) });
        let found = { notes: [] as NoteInput[], skipped: 0 };
        try {
          const known = (get().notes as EvidenceNote[])
            .filter((n) => n.studentId === studentId)
            .map((n) => n.evidence ?? '');
          const mentions = mentionTest(student, get().students);
          const files = get()
            .materials.filter((m) => typeof m.id === 'string' && (get().materialTexts[m.id] ?? '') !== '')
            .map((m) => ({
              name: typeof m.name === 'string' ? m.name : '',
              lines: markedLines(get().materialTexts[m.id] ?? '', mentions),
            }))
            .filter((file) => file.lines.some((line) => line.about));
          found = factsFromFiles({
            studentId,
            today: new Date(env.now()).toISOString().slice(0, 10),
            files,
            known,
            subjectClass: cls.kind === 'subject' ? { id: cls.id, subject: classSubject(cls), name: cls.name } : null,
          });
          for (const input of found.notes) await client.noteSave(input);
          await get().reloadStudentNotes(studentId);
        } catch (error) {
          get().reportError(error);
        }
        get().setBusy(key);
        await get().loadConversation(key);
        if (!asFallback) await append(key, get().newMessage({ role: 'me', text: '자료에서 찾아 줘' }));
        const n = found.notes.length;
        const said =
          n > 0
            ? `반 자료에서 ${particle(student.name, '이', '가')} 나오는 줄 ${n}개를 기록에 넣었어요. (이 AI로는 자료를 직접 살펴 정리할 수 없어서 줄을 그대로 옮겼어요)`
            : '반 자료에서 새로 찾은 줄이 없어요.';
        const skipped =
          found.skipped > 0
            ? ` 다른 과목 제목 아래에 있는 줄 ${found.skipped}개는 이 과목 기록이 아닐 수 있어 넣지 않았어요. 이 과목 수업의 일이면 직접 적어 주세요.`
            : '';
        await append(key, get().newMessage({ role: 'ai', local: true, say: said + skipped }));
        await get().saveConversation(key);
      };
      if (get().agentMode()) {
        await get().runAgent(
          key,
          '반 자료에서 이 학생이 나오는 부분을 모두 찾아, 학생부에 쓸 만한 사실을 기록해 주세요. 쓸 수 있는 칸이 생기면 알려 주세요.',
          { display: '자료에서 찾아 줘', fallback: () => local(true) },
        );
      } else await local(false);
    },

    async askMore(studentId) {
      await get().runTurn(studentId, ASK_MORE, '조금 더 물어봐 주세요.');
    },

    async retryMessage(key, messageId) {
      if (get().busy[key]) return;
      const conversation = get().conversations[key];
      const message = conversation?.messages.find((m) => m.id === messageId);
      const retry = message?.retry as ChatRetry | undefined;
      if (!conversation || !retry) return;
      get().patchConversation(key, { messages: conversation.messages.filter((m) => m.id !== messageId) });
      const target = targetOf(key);
      if ((retry.kind === 'agent' || retry.kind === 'room') && retry.text) {
        await get().runAgent(key, retry.text, { noEcho: true, display: retry.display });
      } else if (retry.kind === 'turn' && retry.text && target?.kind === 'student') {
        await get().runTurn(target.studentId ?? '', retry.text, retry.display ?? retry.text, { noEcho: true });
      } else if (retry.kind === 'draft' && isSection(retry.sectionKey) && target?.kind === 'student') {
        await get().writeDraft(target.studentId ?? '', retry.sectionKey, {
          key,
          mode: retry.mode ?? 'new',
          ...(retry.instruction ? { instruction: retry.instruction } : {}),
        });
      } else await get().saveConversation(key);
    },

    async resendUnsent(key, messageId) {
      const record = get().sendFails[messageId];
      if (!record || get().busy[key]) return;
      set((s) => {
        const sendFails = { ...s.sendFails };
        delete sendFails[messageId];
        const conversation = s.conversations[key];
        return {
          sendFails,
          attach: { ...s.attach, [key]: [...new Set([...(s.attach[key] ?? []), ...record.att])] },
          composer: record.text,
          ...(conversation
            ? {
                conversations: {
                  ...s.conversations,
                  [key]: { ...conversation, messages: conversation.messages.filter((m) => m.id !== messageId) },
                },
              }
            : {}),
        };
      });
      await get().sendComposer();
    },

    async stopWork() {
      const key = get().shownKey();
      if (!key) return;
      const preparation = preparing.get(key);
      if (preparation) {
        preparation.abort();
        const running = Object.entries(get().aiReads).filter(([, reading]) => reading.running);
        for (const [id] of running) {
          try {
            await client.chatCancel(`material:${id}`);
          } catch (error) {
            get().reportError(error);
          }
        }
        return;
      }
      if (!get().busy[key]) return;
      try {
        await client.chatCancel(key);
      } catch (error) {
        get().reportError(error);
      }
    },

    showWarnings(warnings, quiet = false) {
      const list = asList<{ code?: unknown; message?: unknown }>(warnings).filter(
        (w) => typeof w?.message === 'string' && w.message !== '',
      );
      const unavailable = list.find((w) => w.code === 'MODEL_UNAVAILABLE');
      if (unavailable) {
        void client.settingsGet().then(
          (settings) => set({ settings }),
          () => undefined,
        );
        get().notify(String(unavailable.message));
        return;
      }
      if (!quiet && list[0]) get().notify(String(list[0].message));
    },

    async classStatusAnswer(display, files, quiet) {
      const key = get().roomChat;
      const cls = selectOpenClass(get());
      if (!key || !cls) return;
      const section = classSections(cls)[0]!;
      await get().loadConversation(key);
      if (!quiet)
        await append(key, get().newMessage({ role: 'me', text: display, ...(files.length ? { files } : {}) }));
      const readiness = classReadiness(
        get().students,
        section,
        (id, k) => hasText(id, k),
        (id) => evidenceOf(get(), id),
      );
      await append(
        key,
        get().newMessage({ role: 'ai', local: true, say: classStatusText(shortOf(section), readiness) }),
      );
      await get().saveConversation(key);
    },

    takeChatProgress(event) {
      const key = typeof event?.targetKey === 'string' ? event.targetKey : '';
      if (key.startsWith('material:')) {
        // A picture reading's progress only names what the reading is doing.
        const id = key.slice('material:'.length);
        const reading = get().aiReads[id];
        if (reading?.running && typeof event.label === 'string' && event.label !== '')
          set((s) => ({ aiReads: { ...s.aiReads, [id]: { ...reading, note: event.label! } } }));
        return;
      }
      if (key === '') return;
      const entry = get().busy[key];
      if (!entry) return;
      const trail = advanceTrail(entry.trail ?? newTrail(env.now()), event, env.now());
      const next = { ...entry, trail };
      if (entry.kind === 'agent') {
        if (Array.isArray(event.steps)) next.steps = event.steps.filter((s) => typeof s === 'string');
        if (typeof event.partial === 'string') next.partial = event.partial;
      }
      if (typeof event.label === 'string' && event.label !== '') next.label = event.label;
      get().setBusy(key, next);
    },
  };
}
