// The AI exchanges of the chat workspace: the composer's send and the road it takes (an
// interviewer turn, an agent run, the drafting of record sections, or the page's own answer), the
// progress shown while the core works, stopping, offering a failed exchange again, and what an
// answer changes in the store. A conversation runs one exchange at a time: its key is busy from
// the start of an action to its end whatever happens, and every action checks that first. The
// teacher's message is never lost: a failure leaves it with a note that offers "다시 보내기".
// Answers that arrive after another class was opened are stored in their own conversation and
// announced. Actions never throw. The exchanges live in their own modules (composerSend, turn,
// agentRun, drafting, retries) over the steps they share (workKit).
import type { ReplyAction } from '../../bridge/answers';
import type { StudentRecord } from '../../bridge/records';
import { readDismissedAsks } from '../../lib/pageStorage';
import { advanceTrail, newTrail, type ChatProgress, type DraftMode } from './exchange';
import { workKit, asList } from './workKit';
import { composerSendActions } from './composerSend';
import { turnActions } from './turn';
import { agentRunActions } from './agentRun';
import { draftingActions } from './drafting';
import { retriesActions } from './retries';
import type { SliceContext } from '../../store';
import { evidenceOf } from '../record';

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

export interface FileTag {
  id: string;
  name: string;
}

export interface AiWorkFields {
  /** The connected AI cannot run agent tools: exchanges fall back to interviewer turns. */
  agentOff: boolean;
  /** Teacher messages whose send did not go out, by message id: what to put back. */
  sendFails: Record<string, { text: string; att: string[] }>;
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
  /** Where a draft of the student is written now: the conversation's job key and the open subject
   *  class (null outside a subject class). */
  draftPlace(studentId: string): { key: string; classId: string | null };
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
  /** The sections asked for and not written yet are forgotten (another class opened). */
  forgetWriteIntents(): void;
  classStatusAnswer(display: string, files: FileTag[], quiet: boolean): Promise<void>;
  takeChatProgress(event: ChatProgress): void;
}

export type AiWorkSlice = AiWorkFields & AiWorkActions;

export { evidenceOf };
export {
  ATTACH_READING,
  FILES_LEFT_OUT,
  NO_PICTURES,
  ONLY_UNREADABLE,
  PICTURES_LEFT_OUT,
  namedStudent,
} from './workKit';

export function createAiWorkSlice(context: SliceContext): AiWorkSlice {
  const kit = workKit(context);
  const { set, get, env, client, provider, studentKey, subjectClassId } = kit;
  return {
    agentOff: false,
    sendFails: {},
    writeIntents: {},
    dismissedAsks: readDismissedAsks(env.storage),

    agentMode() {
      const id = provider();
      return id !== '' && id !== 'clipboard' && !get().agentOff;
    },

    draftPlace(studentId) {
      return { key: studentKey(studentId), classId: subjectClassId() ?? null };
    },
    forgetWriteIntents() {
      set({ writeIntents: {} });
    },
    showWarnings(warnings, quiet = false) {
      const list = asList<{ code?: unknown; message?: unknown }>(warnings).filter(
        (w) => typeof w?.message === 'string' && w.message !== '',
      );
      const unavailable = list.find((w) => w.code === 'MODEL_UNAVAILABLE');
      if (unavailable) {
        void client.settingsGet().then(
          (settings) => get().takeSettings(settings),
          () => undefined,
        );
        get().notify(String(unavailable.message));
        return;
      }
      if (!quiet && list[0]) get().notify(String(list[0].message));
    },

    takeChatProgress(event) {
      const key = typeof event?.targetKey === 'string' ? event.targetKey : '';
      if (key.startsWith('material:')) {
        // A picture reading's progress only names what the reading is doing.
        const id = key.slice('material:'.length);
        const reading = get().aiReads[id];
        if (reading?.running && typeof event.label === 'string' && event.label !== '')
          get().takeReadingLabel(id, event.label!);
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
    ...composerSendActions(kit),
    ...turnActions(kit),
    ...agentRunActions(kit),
    ...draftingActions(kit),
    ...retriesActions(kit),
  };
}
