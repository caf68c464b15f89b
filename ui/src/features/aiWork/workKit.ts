// What the parts of the AI work slice share: the page state's setter and reader, the client, and
// the small steps every exchange takes (the conversation key of a student, notes, appending,
// the footer and the end of a job, the sections asked for and not written yet, the preparation
// of attachments), with the texts they send or show.
import type { ChatMessage, ChatTarget, StudentRecord } from '../../bridge/records';
import { DEFAULT_ACTIVITIES } from '../../lib/classNaming';
import type { AttachmentRequest, PreparedAttachments } from '../../pageEnv';
import { type SectionKey } from '../../lib/sections';
import { selectOpenClass } from '../classes';
import { baseUrlOf, serviceLabel } from '../connection';
import { cleanActivityNames } from '../composer';
import { keyOf, targetOf } from '../conversations';
import { advanceTrail, footerSteps, newTrail, particle } from './exchange';
import type { SliceContext } from '../../store';

export const asList = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
export const isSection = (key: unknown): key is SectionKey =>
  typeof key === 'string' && ['behavior', 'autonomy', 'career', 'club', 'subject_detail'].includes(key);

export const ATTACH_READING = '붙인 파일 읽는 중';
export const NO_PICTURES = '이 AI로는 사진을 읽을 수 없어요.';
export const ONLY_UNREADABLE = '읽지 못한 파일만 있어서 보내지 않았어요.';
export const PICTURES_LEFT_OUT = '사진은 이 AI로 읽을 수 없어 빼고 보냈어요: ';
export const FILES_LEFT_OUT = '읽지 못한 파일은 빼고 보냈어요: ';
export const ROOM_FILES = '붙인 파일을 읽고, 학생별로 학생부에 쓸 만한 사실을 찾아 기록해 주세요.';
export const STUDENT_FILES = '붙인 파일을 읽고 이 학생에 대해 학생부에 쓸 만한 사실을 찾아 기록해 주세요.';

// A promise that gives up with the signal.
export function untilAborted<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(new Error('stopped'));
    if (signal.aborted) stop();
    signal.addEventListener('abort', stop, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

export const SUBJECT_SCENES = ['수행평가', '발표', '토론', '모둠 활동', '수업 중 질문', '글쓰기'];
export const AGENT_FIND =
  '이 학생은 아직 저장된 기록이 없습니다. 먼저 자료에서 이 학생 부분을 찾아 읽고, 이 칸에 쓸 사실을 save_fact로 하나씩 기록한 뒤, 그 기록으로 write_draft를 불러 쓰세요. 자료에서 쓸 만한 사실을 찾지 못했을 때만 ask_teacher로 장면을 물으세요.';

export const RECORD_TOPIC =
  /학교생활기록부|생기부|학생부|행특|행발|행동특성|종합의견|세특|세부능력|특기사항|창체|창의적\s*체험|자율|자치활동|동아리활동|진로활동|초안/u;

/** The one student of the class a general message is about, when it names a record topic and
 *  exactly one student by full name. */
export function namedStudent(text: string, students: readonly StudentRecord[]): StudentRecord | null {
  const normal = text.normalize('NFC');
  if (!RECORD_TOPIC.test(normal)) return null;
  const named = students.filter((s) => [...s.name].length >= 2 && normal.includes(s.name.normalize('NFC')));
  return named.length === 1 ? named[0]! : null;
}

/** The shared steps, made once per store. */
export function workKit({ set, get, env }: SliceContext) {
  const client = env.client;
  // The picture reading's own preparation unless the environment gives one.
  const prepareAttachments =
    env.prepareAttachments ?? ((request: AttachmentRequest) => get().prepareAttachments(request));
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
  // memory (a failure of that is of no concern to the teacher; a warning of the stored memory,
  // such as another student it names, is shown as a notice).
  const finish = async (key: string, compact: boolean) => {
    get().setBusy(key);
    await get().saveConversation(key);
    if (!compact) return;
    const target = targetOf(key);
    const conversation = get().conversations[key];
    const known = get().chats.some((chat) => chat.target && keyOf(chat.target) === key);
    // A conversation no longer loaded (another class opened meanwhile) was written through its queue.
    if (!target || (conversation && !known && conversation.messages.length === 0)) return;
    const folded = await client.chatCompact(target).catch(() => null);
    const warnings = folded?.warnings ?? [];
    if (warnings.length > 0) get().notify(warnings.map((w) => w.message).join(' '));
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

  const readsPictures = () => get().readsPictures();
  const noPicturesText = () => get().noPicturesText();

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
          files: get().files,
          added: (localId) => get().whenAdded(localId),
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
    set,
    get,
    env,
    client,
    prepareAttachments,
    preparing,
    provider,
    hasText,
    subjectClassId,
    studentKey,
    shortOf,
    labelOf,
    studentOf,
    whoOf,
    note,
    append,
    footer,
    finish,
    announce,
    forgetIntent,
    rememberIntent,
    dropIntentSection,
    reloadNotesIfOpen,
    reloadAgentNotes,
    noFactsQuestion,
    readsPictures,
    noPicturesText,
    leaveUnsent,
    takeAway,
    prepareSend,
  };
}

export type WorkKit = ReturnType<typeof workKit>;
