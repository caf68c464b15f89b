// The agent run: an AI that reads the class's files and saves facts and drafts itself, for a
// student, the whole class or a general conversation, falling back to the interviewer turn when
// the AI cannot run tools; finding a student's facts in the class's files; and the page's own
// answer about the class's status.
import type { BatchRequest } from '../../bridge/answers';
import { isMissingCommand, normalizeError } from '../../bridge/errors';
import type { NoteInput } from '../../bridge/records';
import { classSections } from '../../lib/sections';
import { classReadiness } from '../classRoom';
import { detectLength } from '../composer';
import { selectOpenClass } from '../classes';
import { targetOf } from '../conversations';
import { withoutRepeats } from './repeats';
import { type EvidenceNote } from '../record';
import { evidenceOf } from '../record';
import { markedLines, mentionTest } from '../record';
import { classSubject } from '../../lib/recordView';
import { factsFromFiles } from './fileFacts';
import {
  AGENT_OFF_REFUSAL,
  EMPTY_ANSWER,
  classStatusText,
  cleanQuestions,
  GENERAL_NEEDS_AGENT,
  isCancelled,
  newTrail,
  particle,
  type ChatRetry,
} from './exchange';
import type { AiWorkActions } from './aiWorkSlice';
import { isSection, type WorkKit } from './workKit';

export function agentRunActions(
  kit: WorkKit,
): Pick<AiWorkActions, 'runAgent' | 'findInMaterials' | 'classStatusAnswer'> {
  const {
    set,
    get,
    env,
    client,
    provider,
    hasText,
    studentKey,
    shortOf,
    studentOf,
    whoOf,
    note,
    append,
    footer,
    finish,
    announce,
    reloadAgentNotes,
  } = kit;
  return {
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
      let batch: BatchRequest | null = null;
      let stopped = false;
      const retryKind = target.kind === 'room' ? 'room' : 'agent';
      try {
        await get().saveConversation(key);
        const cli = ['claude-cli', 'codex-cli'].includes(provider());
        const reply = await client.chatAgent({
          target,
          teacherMessage,
          ...(options.attachedFileIds?.length ? { attachedFileIds: options.attachedFileIds } : {}),
          ...(target.kind === 'general' && get().webOn && cli ? { web: true } : {}),
        });
        const studentId = target.kind === 'student' ? (target.studentId ?? '') : '';
        if (reply.savedNoteIds.length > 0) await reloadAgentNotes(target, classId);
        if (reply.files.length > 0 && get().classId === classId) await get().reloadMaterials();
        const wrote = reply.wrote.filter((item) => isSection(item.sectionKey));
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
        const questions = cleanQuestions(reply.questions);
        const writtenTexts = wrote
          .map((item) => get().draftOf(item.studentId!, item.sectionKey!)?.current ?? '')
          .filter((text) => text !== '');
        const say = withoutRepeats(reply.say, writtenTexts).trim();
        const steps = reply.steps;
        const nothing =
          say.replace(/<[^>]*>/gu, '').trim() === '' &&
          questions.length === 0 &&
          wrote.length === 0 &&
          reply.files.length === 0 &&
          reply.savedNoteIds.length === 0 &&
          !reply.batch;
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
              ...(reply.sent !== undefined ? { sent: reply.sent } : {}),
              ...(reply.sources.length > 0 ? { sources: reply.sources } : {}),
              ...(reply.masked ? { masked: true } : {}),
            }),
          );
        }
        if (target.kind === 'room' && wrote.length > 0)
          await append(key, get().newMessage({ role: 'wrote', items: wrote }));
        get().showWarnings(reply.warnings);
        batch = reply.batch;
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
      // A batch the agent asked for runs as the class-room job, with the length the teacher named.
      if (batch && target.kind === 'room') void get().startRoomJob(batch, detectLength(teacherMessage), key);
      return ok;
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
  };
}
