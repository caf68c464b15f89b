// The composer's send: what the teacher typed, picked and attached goes the road the router
// names (an agent run, the class status answer, the page's own answer, a drafting, an interviewer
// turn), after the attachments were made ready; and a general message about one named student
// continues in that student's conversation.
import type { ChatMessage } from '../../bridge/records';
import { classSections } from '../../lib/sections';
import { selectOpenClass } from '../classes';
import { GONE_FILE } from '../composer';
import {
  asksSubjectSection,
  composeAnswers,
  detectIntent,
  detectLength,
  detectUseThat,
  SUBJECT_SECTION_ANSWER,
  type ChipAnswer,
  type Intent,
  composerRoad,
} from '../composer';
import { keyOf, targetOf } from '../conversations';
import { cleanQuestions } from './exchange';
import type { AiWorkActions, FileTag } from './aiWorkSlice';
import {
  asList,
  ONLY_UNREADABLE,
  FILES_LEFT_OUT,
  PICTURES_LEFT_OUT,
  ROOM_FILES,
  STUDENT_FILES,
  namedStudent,
  type WorkKit,
} from './workKit';

export function composerSendActions(
  kit: WorkKit,
): Pick<AiWorkActions, 'sendText' | 'sendComposer' | 'continueAsStudent'> {
  const {
    get,
    client,
    hasText,
    subjectClassId,
    note,
    append,
    forgetIntent,
    readsPictures,
    noPicturesText,
    leaveUnsent,
    takeAway,
    prepareSend,
  } = kit;
  return {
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

      // Names from the stored files, or from the row of a file still being added.
      const nameOf = (id: string) =>
        String(
          state.files.find((f) => f.id === id && !f.deletedAt)?.name ??
            state.reading.find((r) => r.localId === id)?.name ??
            '',
        );
      let files: FileTag[] = attached.map((id) => ({ id, name: nameOf(id) }));
      // What was sent leaves the composer; with attachments the chips stay until they are made ready.
      get().setComposer('');
      if (attached.length === 0) get().dropChips();
      get().setAttachments(key, []);
      let readable: string[] = [];
      let prepNote = '';
      const answered = answers.length > 0;
      if (attached.length > 0) {
        const classId = get().classId;
        const shown = get().newMessage({ role: 'me', text, files });
        const prepared = await prepareSend(key, shown, text, attached);
        if (!prepared) return;
        // Each attached id as prepared: a file that was still being added now has its material id,
        // so no sent message keeps a local id.
        const byId = new Map(prepared.files.map((file) => [file.id, file]));
        const ready = attached.map((id, i) => {
          const file = byId.get(id) ?? prepared.files[i];
          return file ? { ...file, name: file.name || nameOf(id) } : { id, name: nameOf(id), status: '' };
        });
        const stored = ready.filter((file) => !file.id.startsWith('local:'));
        files = stored.map((file) => ({ id: file.id, name: file.name }));
        const readyById = new Map(ready.map((file) => [file.id, file]));
        const kept = stored.map((file) => file.id);
        readable = ready.filter((file) => file.status === 'ok' && !file.id.startsWith('local:')).map((file) => file.id);
        const rest = ready.filter((file) => !readable.includes(file.id)).map((file) => file.id);
        const pictures = readsPictures() ? [] : rest.filter((id) => readyById.get(id)?.status === 'needs-ai');
        const notes = prepared.notes.filter((line) => typeof line === 'string' && line.trim() !== '');
        prepNote = notes.join('\n');
        if (!answered && text === '' && readable.length === 0) {
          if (notes.length > 0) await append(key, note(prepNote));
          else get().notify(pictures.length > 0 ? noPicturesText() : ONLY_UNREADABLE);
          await leaveUnsent(key, shown, text, kept);
          return;
        }
        if (target.kind !== 'general' && get().classId !== classId && !get().agentMode()) {
          await leaveUnsent(key, shown, text, kept);
          return;
        }
        takeAway(key, shown.id);
        if (rest.length > 0) {
          const names = rest.map((id) => readyById.get(id)?.name || GONE_FILE).join(', ');
          get().notify(`${pictures.length === rest.length ? PICTURES_LEFT_OUT : FILES_LEFT_OUT}${names}`);
        }
        get().dropChips(key);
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

      const sections = classSections(selectOpenClass(get()));
      const studentId = target.studentId ?? '';
      let intent: Intent | null = null;
      let basis: string | undefined;
      if (target.kind === 'student' && !answered && text !== '' && readable.length === 0) {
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
      const road = composerRoad({
        kind: target.kind,
        answered,
        agentMode: get().agentMode(),
        asksSubject: asksSubjectSection(text, sections),
        hasIntent: intent !== null,
      });

      if (road === 'general-agent') {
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

      if (road === 'room-agent') {
        const instruction = answered
          ? [composeAnswers(questions, answers, '', 0).teacherMessage, ...(text ? [`교사의 말: ${text}`] : [])].join(
              '\n',
            )
          : text || ROOM_FILES;
        await get().runAgent(key, instruction, { display: composed.display || text, files, ...fileIds, ...withNote });
        return;
      }
      if (road === 'class-status') {
        if (prepNote) {
          await echo(composed.display || text);
          await get().classStatusAnswer(composed.display || text, files, true);
        } else await get().classStatusAnswer(composed.display || text, files, false);
        return;
      }

      get().patchConversation(key, { dontKnowCount: composed.idk });
      if (road === 'subject-answer') {
        await append(
          key,
          get().newMessage({ role: 'me', text, files }),
          ...(prepNote ? [note(prepNote)] : []),
          get().newMessage({ role: 'ai', local: true, say: SUBJECT_SECTION_ANSWER }),
        );
        await get().saveConversation(key);
        return;
      }
      if (road === 'intent' && intent) {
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
      if (road === 'student-agent') {
        await get().runAgent(key, text || STUDENT_FILES, { display: text, files, ...fileIds, ...withNote });
        return;
      }
      if (prepNote) {
        await echo(composed.display);
        await get().runTurn(studentId, composed.teacherMessage, composed.display, { noEcho: true, ...fileIds });
      } else await get().runTurn(studentId, composed.teacherMessage, composed.display, { files, ...fileIds });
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
          const memory = await client.chatMemory(general);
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
      const carried = get().attach[generalKey];
      if (carried) {
        get().setAttachments(newKey, carried);
        get().setAttachments(generalKey, []);
      }
      get().putConversations({ [newKey]: { messages: copied, profile: {}, dontKnowCount: 0 } });
      get().pointStudentConversation(student.id, newKey);
      get().showView('student');
      get().markSelectedStudent(student.id);
      await get().reloadStudentDrafts(student.id);
      get().refreshChatList(true);
      return true;
    },
  };
}
