import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../bridge/records';
import { cutExchange, filterMessages, roomHeadLine, studentHeadLine, tookText } from './messageView';

const m = (id: string, role: string, fields: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  at: '2026-04-01T00:00:00.000Z',
  role,
  ...fields,
});

describe('cutExchange', () => {
  const log = [m('1', 'me'), m('2', 'ai'), m('3', 'draft'), m('4', 'me'), m('5', 'ai'), m('6', 'note'), m('7', 'me')];
  const left = (id: string, messages = log) => cutExchange(messages, id)?.map((x) => x.id);
  it.each([
    ['an AI answer takes the teacher message before it', '5', ['1', '2', '3', '7']],
    ['a teacher message takes its answers', '1', ['4', '5', '6', '7']],
    ['a draft message goes with its exchange', '3', ['4', '5', '6', '7']],
    ['the last teacher message alone', '7', ['1', '2', '3', '4', '5', '6']],
  ])('%s', (_name, id, ids) => {
    expect(left(id)).toEqual(ids);
  });
  it('starts at the message itself without an earlier teacher message, and ignores an unknown id', () => {
    expect(left('b', [m('a', 'note'), m('b', 'ai'), m('c', 'me')])).toEqual(['a', 'c']);
    expect(cutExchange(log, 'nope')).toBeNull();
  });
});

describe('filterMessages', () => {
  const log = [
    m('q', 'ai', { questions: [{ text: '?', options: [] }] }),
    m('a', 'me'),
    m('p', 'ai'),
    m('b', 'me', { files: [{ id: 'f', name: 'x.pdf' }] }),
    m('d', 'draft'),
    m('n', 'note'),
    m('r', 'note', { retry: { kind: 'turn' } }),
    m('x', 'alien'),
    m('j', 'job'),
  ];
  const ids = (view: 'student' | 'general' | 'room', filter: Parameters<typeof filterMessages>[2]) =>
    filterMessages(log, view, filter).map((x) => x.id);
  it.each([
    ['all in a student view leaves out unknown roles', 'student', 'all', ['q', 'a', 'p', 'b', 'd', 'n', 'r', 'j']],
    ['questions and the teacher message after each', 'student', 'question', ['q', 'a']],
    ['files', 'student', 'file', ['b']],
    ['drafts and jobs', 'student', 'draft', ['d', 'j']],
    ['notes without a retry', 'student', 'memo', ['n']],
    ['the general view has no drafts or jobs', 'general', 'all', ['q', 'a', 'p', 'b', 'n', 'r']],
  ] as const)('%s', (_name, view, filter, expected) => {
    expect(ids(view, filter)).toEqual(expected);
  });
});

describe('heads', () => {
  it('joins the student line from the profile outside subject classes', () => {
    const base = { title: '진로 상담', grade: 2, ban: 3, no: 1, memoCount: 3 };
    const profile = { role: '학급 회장', club: '과학반', career: '의사' };
    expect(studentHeadLine({ ...base, subjectClass: false, profile })).toBe(
      '진로 상담 · 1번 · 학급 회장 · 과학반 · 진로 관심: 의사 · 학기 중 메모 3개',
    );
    expect(studentHeadLine({ ...base, title: '', subjectClass: true, profile, memoCount: 0 })).toBe('2-3 1번');
  });
  it('names the room and how names are sent', () => {
    expect(roomHeadLine('', '2학년 3반', 3, 0, false)).toBe(
      '2학년 3반 · 3명 · 자료 0개 · 이름은 학생07처럼 번호로 바꿔 보내요',
    );
  });
  it.each([
    [200, '1초'],
    [12_400, '12초'],
    [125_000, '2분 5초'],
  ])('took %i ms reads %s', (ms, text) => {
    expect(tookText(ms)).toBe(text);
  });
});
