// Job keys, the page's names of conversations ("student:<id>[@<class>][#<chat>]",
// "room:<class>[#<chat>]", "general:<chat>"), new chat ids, and the conversation keys of an open
// class's students. Pure but for the clock and random bytes handed in.
import type { ChatSummary, ChatTarget, ClassRecord, StudentRecord } from '../../bridge/records';
import { randomBase36 } from '../../lib/randomId';

export { randomBase36 };

export function keyOf(target: ChatTarget): string {
  const chat = target.chatId ? `#${target.chatId}` : '';
  if (target.kind === 'general') return `general:${target.chatId ?? ''}`;
  if (target.kind === 'room') return `room:${target.classId ?? ''}${chat}`;
  const cls = target.classId ? `@${target.classId}` : '';
  return `student:${target.studentId ?? ''}${cls}${chat}`;
}

export function targetOf(key: string): ChatTarget | null {
  const colon = key.indexOf(':');
  if (colon < 0) return null;
  const kind = key.slice(0, colon);
  const rest = key.slice(colon + 1);
  if (kind === 'general') return { kind, chatId: rest };
  if (kind !== 'student' && kind !== 'room') return null;
  const hash = rest.indexOf('#');
  const head = hash < 0 ? rest : rest.slice(0, hash);
  const chatId = hash < 0 ? undefined : rest.slice(hash + 1);
  const target: ChatTarget =
    kind === 'room'
      ? { kind, classId: head }
      : (() => {
          const at = head.indexOf('@');
          return at < 0
            ? { kind, studentId: head }
            : { kind, studentId: head.slice(0, at), classId: head.slice(at + 1) };
        })();
  if (chatId !== undefined) target.chatId = chatId;
  return target;
}

const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// 10 characters of the millisecond time (most significant first), then 16 random characters,
// each one byte modulo 32 (256 is a multiple of 32, so every character is equally likely).
export function newChatId(nowMs: number, randomBytes: (n: number) => Uint8Array): string {
  let time = '';
  let rest = Math.floor(nowMs);
  for (let i = 0; i < 10; i++) {
    time = CROCKFORD[rest % 32] + time;
    rest = Math.floor(rest / 32);
  }
  let random = '';
  for (const byte of randomBytes(16)) random += CROCKFORD[byte % 32];
  return time + random;
}

const newest = (chats: readonly ChatSummary[]) =>
  [...chats].sort((a, b) => (b.updatedAt ?? '').localeCompare(a.updatedAt ?? ''))[0];

export interface ClassKeys {
  studentChats: Record<string, string>;
  roomChat: string;
  generalChat: string;
}

export function conversationKeys(
  cls: ClassRecord,
  students: readonly StudentRecord[],
  chats: readonly ChatSummary[],
  generalChat: string | null,
  newChatId: () => string,
): ClassKeys {
  const studentChats: Record<string, string> = {};
  for (const student of students) {
    const own = newest(chats.filter((chat) => chat.target?.kind === 'student' && chat.target.studentId === student.id));
    studentChats[student.id] = own
      ? keyOf(own.target)
      : keyOf({
          kind: 'student',
          studentId: student.id,
          ...(cls.kind === 'subject' ? { classId: cls.id } : {}),
          chatId: newChatId(),
        });
  }
  const room = newest(chats.filter((chat) => chat.target?.kind === 'room'));
  return {
    studentChats,
    roomChat: room ? keyOf(room.target) : keyOf({ kind: 'room', classId: cls.id, chatId: newChatId() }),
    generalChat: generalChat ?? keyOf({ kind: 'general', chatId: newChatId() }),
  };
}
