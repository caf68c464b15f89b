// The interviewer turn of a student's conversation: the teacher's message sent, the AI's answer and
// questions shown, its profile and notes kept, and the action it asks for (writing or editing a
// section) carried out.
import type { ReplyAction } from '../../bridge/answers';
import { classSections, type SectionKey } from '../../lib/sections';
import { selectOpenClass } from '../classes';
import { detectLength } from '../composer';
import { targetOf } from '../conversations';
import { anyEvidence } from '../record';
import { evidenceOf } from '../record';
import { answerSay, ASK_MORE, cleanQuestions, failureNote, isCancelled, newTrail } from './exchange';
import type { AiWorkActions } from './aiWorkSlice';
import { isSection, type WorkKit } from './workKit';

export function turnActions(
  kit: WorkKit,
): Pick<AiWorkActions, 'runTurn' | 'applyReplyAction' | 'askAboutSection' | 'askMore'> {
  const {
    get,
    env,
    client,
    hasText,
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
    reloadNotesIfOpen,
  } = kit;
  return {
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
        const reply = await client.chatTurn({
          target,
          teacherMessage,
          ...(options.attachedFileIds?.length ? { attachedFileIds: options.attachedFileIds } : {}),
        });
        const questions = cleanQuestions(reply.questions);
        const ready = reply.ready.filter(isSection);
        await append(
          key,
          get().newMessage({
            role: 'ai',
            say: answerSay(reply.say, questions),
            questions,
            ready,
            ...(reply.sent !== undefined ? { sent: reply.sent } : {}),
            ...footer(key),
          }),
        );
        const changes: Record<string, string> = {};
        for (const field of ['career', 'club', 'role'] as const) {
          const value = reply.profile[field];
          if (value !== undefined && value.trim() !== '') changes[field] = value.trim();
        }
        const conversation = get().conversations[key];
        if (conversation && Object.keys(changes).length > 0)
          get().patchConversation(key, { profile: { ...(conversation.profile ?? {}), ...changes } });
        if (reply.savedNoteIds.length > 0 || reply.captured > 0) await reloadNotesIfOpen(studentId, classId);
        get().showWarnings(reply.warnings);
        action = reply.action;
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

    async applyReplyAction(studentId, action, teacherMessage, targetBytes) {
      const length = detectLength(teacherMessage) ?? targetBytes;
      const sections = classSections(selectOpenClass(get()));
      if (action.type === 'write') {
        const wanted = action.sections.filter((k): k is SectionKey => isSection(k) && sections.includes(k));
        await get().writeSections(studentId, wanted, length, undefined, teacherMessage);
        return;
      }
      const key = studentKey(studentId);
      const lastDraft = [...(get().conversations[key]?.messages ?? [])].reverse().find((m) => m.role === 'draft');
      const section = isSection(action.section) ? action.section : lastDraft?.sectionKey;
      if (!isSection(section) || !sections.includes(section)) return;
      const instruction = action.instruction;
      if (hasText(studentId, section))
        await get().writeDraft(studentId, section, { mode: 'edit', instruction, targetBytes: length });
      else await get().writeDraft(studentId, section, { mode: 'new', targetBytes: length });
    },

    async askAboutSection(studentId, sectionKey) {
      get().closePanel();
      await get().runTurn(
        studentId,
        `교사가 직접 한 말: ${labelOf(sectionKey)}에 쓸 거리를 물어봐 주세요.`,
        `${shortOf(sectionKey)} 쓸 거리를 물어봐 주세요.`,
      );
    },

    async askMore(studentId) {
      await get().runTurn(studentId, ASK_MORE, '조금 더 물어봐 주세요.');
    },
  };
}
