// What a conversation or an AI answer becomes when it is saved as a file in the conversation's
// folder: the whole conversation as text, and the name an answer's file gets. Pure.
import type { ChatMessage } from '../../bridge/records';

export const ANSWER_NAME_MOST = 30;

/** The first non-empty line without its leading marks ("#", ">", "*", "-", "|", white space),
 *  cut to 30 characters; "AI 답" when nothing is left. */
export function answerFileName(text: string): string {
  for (const line of text.split(/\r?\n/u)) {
    if (line.trim() === '') continue;
    const name = line.replace(/^[#>*\-|\s]+/u, '').trim();
    if (name === '') return 'AI 답';
    return [...name].slice(0, ANSWER_NAME_MOST).join('');
  }
  return 'AI 답';
}

export interface ConversationParts {
  /** The label of a record section, null when unknown. */
  sectionLabel: (sectionKey: string) => string | null;
  /** The text of a draft message (kept in the student's draft). */
  draftText: (message: ChatMessage) => string;
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * "# {title}", an empty line, then each message with text — "교사: …", "AI: …", or the draft's
 * section in brackets with its text on the next line — each followed by an empty line. Notes
 * and other messages are left out.
 */
export function conversationText(title: string, messages: readonly ChatMessage[], parts: ConversationParts): string {
  const out = [`# ${title.trim() || '대화'}`, ''];
  for (const message of messages) {
    let block = '';
    if (message.role === 'me') block = textOf(message.text) && `교사: ${textOf(message.text)}`;
    else if (message.role === 'ai') block = textOf(message.say) && `AI: ${textOf(message.say)}`;
    else if (message.role === 'draft') {
      const text = parts.draftText(message);
      const label = parts.sectionLabel(String(message.sectionKey ?? '')) ?? '초안';
      block = text && `[${label}]\n${text}`;
    }
    if (block.trim() !== '') out.push(block, '');
  }
  return out.join('\n');
}

/** Whether a conversation text holds nothing but its heading. */
export const headingOnly = (text: string) => text.replace(/^# .*\n?/u, '').trim() === '';
