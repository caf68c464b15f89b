// The drafting of record sections in a conversation: one section written, written again, edited
// or shortened by the AI, several in turn, and the answers to a draft's questions worked in.
import { isMissingCommand, normalizeError } from '../../bridge/errors';
import { writeDismissedAsks } from '../../lib/pageStorage';
import { DONT_KNOW } from '../composer';
import { targetOf } from '../conversations';
import { anyEvidence } from '../record';
import { evidenceOf } from '../record';
import { failureNote, isCancelled, MODE_LABELS, newTrail, particle, type DraftMode } from './exchange';
import type { AiWorkActions } from './aiWorkSlice';
import { AGENT_FIND, type WorkKit } from './workKit';

export function draftingActions(
  kit: WorkKit,
): Pick<AiWorkActions, 'writeDraft' | 'writeSections' | 'redraft' | 'answerDraftQuestions'> {
  const {
    set,
    get,
    env,
    client,
    hasText,
    subjectClassId,
    studentKey,
    shortOf,
    labelOf,
    studentOf,
    whoOf,
    note,
    append,
    announce,
    rememberIntent,
    dropIntentSection,
    noFactsQuestion,
  } = kit;
  return {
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
        const reply = await client.draftWrite({
          studentId,
          sectionKey,
          mode,
          ...(options.instruction ? { instruction: options.instruction } : {}),
          ...(options.batch ? { batch: true } : {}),
          ...(classId ? { classId } : {}),
          ...(options.targetBytes ? { targetBytes: options.targetBytes } : {}),
          ...(target?.chatId ? { chatId: target.chatId } : {}),
          ...(options.basis ? { basis: options.basis } : {}),
        });
        if (reply.draft) get().mergeDraft(reply.draft);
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
            versionId: reply.versionId,
            ...(reply.sent !== undefined ? { sent: reply.sent } : {}),
          }),
        );
        get().showWarnings(reply.warnings, options.batch === true);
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

    async redraft(studentId, sectionKey, mode) {
      const key = studentKey(studentId);
      if (get().busy[key]) return;
      await get().loadConversation(key);
      await append(key, get().newMessage({ role: 'me', text: mode === 'again' ? '다시 써 줘' : '더 짧게' }));
      await get().writeDraft(studentId, sectionKey, { mode, key });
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
  };
}
