import { describe, expect, it } from 'vitest';
import { keyOf, newChatId, randomBase36, targetOf } from './jobKeys';
import type { ChatTarget } from '../../bridge/records';

describe('job keys', () => {
  const cases: Array<[string, ChatTarget]> = [
    ['student:s1', { kind: 'student', studentId: 's1' }],
    ['student:s1@c2#X', { kind: 'student', studentId: 's1', classId: 'c2', chatId: 'X' }],
    ['student:s1#X', { kind: 'student', studentId: 's1', chatId: 'X' }],
    ['room:c2', { kind: 'room', classId: 'c2' }],
    ['room:c2#X', { kind: 'room', classId: 'c2', chatId: 'X' }],
    ['general:X', { kind: 'general', chatId: 'X' }],
  ];
  it.each(cases)('%s converts both ways', (key, target) => {
    expect(targetOf(key)).toEqual(target);
    expect(keyOf(target)).toBe(key);
  });

  it('a chat id is the time in Crockford base 32 then one character per random byte', () => {
    const id = newChatId(1_700_000_000_000, (n) => Uint8Array.from({ length: n }, (_, i) => i * 32 + 31));
    expect(id).toBe('01HF7YAT00' + 'Z'.repeat(16));
    expect(id).toHaveLength(26);
  });

  it('base-36 text draws again instead of favouring the low characters', () => {
    const bytes = [252, 255, 0, 35, 36];
    const text = randomBase36(3, (n) => Uint8Array.from(bytes.splice(0, n)));
    expect(text).toBe('0z0');
  });
});
