// Offering a failed exchange again ("다시 보내기"), sending a message left unsent once more, and
// stopping the work of the shown conversation.
import { targetOf } from '../conversations';
import { type ChatRetry } from './exchange';
import type { AiWorkActions } from './aiWorkSlice';
import { isSection, type WorkKit } from './workKit';

export function retriesActions(kit: WorkKit): Pick<AiWorkActions, 'retryMessage' | 'resendUnsent' | 'stopWork'> {
  const { set, get, client, preparing } = kit;
  return {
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
        return { sendFails };
      });
      get().setAttachments(key, [...new Set([...(get().attach[key] ?? []), ...record.att])]);
      get().setComposer(record.text);
      const conversation = get().conversations[key];
      if (conversation)
        get().patchConversation(key, { messages: conversation.messages.filter((m) => m.id !== messageId) });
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
  };
}
