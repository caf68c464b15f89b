import { describe, expect, it } from 'vitest';
import type { ChatSummary } from '../../bridge/records';
import {
  NO_FILTER,
  checkThreadTitle,
  listGroups,
  listTime,
  matchesFilter,
  shownTitle,
  studentThreads,
  type ListFilter,
} from './threadList';

const names: Record<string, string> = { s1: '김가람', s2: '이나래' };
const nameOf = (id: string) => names[id] ?? null;

function chat(id: string, fields: Partial<ChatSummary> = {}): ChatSummary {
  return { id, target: { kind: 'general', chatId: id }, updatedAt: `2026-04-01T00:00:0${id.length}.000Z`, ...fields };
}
const student = (id: string, studentId: string, fields: Partial<ChatSummary> = {}) =>
  chat(id, { target: { kind: 'student', studentId, chatId: id }, ...fields });
const room = (id: string, fields: Partial<ChatSummary> = {}) =>
  chat(id, { target: { kind: 'room', classId: 'c1', chatId: id }, ...fields });

describe('shownTitle', () => {
  it.each([
    ['a stored title, trimmed', chat('a', { title: '  진로 상담 ' }), '진로 상담'],
    ['a general one without title', chat('a', { title: '  ' }), '새 대화'],
    ['a room one', room('a'), '반 전체 대화'],
    ['a student of the class', student('a', 's1'), '김가람 대화'],
    ['a student not in the class', student('a', 'gone'), '학생 대화'],
  ])('%s', (_name, summary, title) => {
    expect(shownTitle(summary, nameOf)).toBe(title);
  });
});

describe('listTime', () => {
  const now = new Date(2026, 3, 10, 15, 0);
  it('reads HH:MM today and the month and day otherwise', () => {
    expect(listTime(new Date(2026, 3, 10, 9, 5).toISOString(), now)).toBe('09:05');
    expect(listTime(new Date(2026, 2, 3, 9, 5).toISOString(), now)).toBe('3월 3일');
    expect(listTime('not a time', now)).toBe('');
  });
});

describe('the list filter', () => {
  const all = [
    student('a', 's1', { title: '진로 상담', sections: ['career'] }),
    student('b', 's2', { sections: ['behavior', 'career'] }),
    chat('c', { title: '가정통신문' }),
    room('d', { sections: ['behavior'] }),
  ];
  const kept = (filter: Partial<ListFilter>) =>
    all.filter((c) => matchesFilter(c, { ...NO_FILTER, ...filter }, nameOf)).map((c) => c.id);
  it.each([
    ['kind student', { kind: 'student' as const }, ['a', 'b']],
    ['kind general', { kind: 'general' as const }, ['c']],
    ['a section', { sec: 'career' }, ['a', 'b']],
    ['the title followed by the name, spaces removed', { query: '상담 김가람' }, ['a']],
    ['the name before the title matches nothing', { query: '김가람 진로' }, []],
    ['a default title with the name', { query: '이나래대화이나래' }, ['b']],
    ['kind and section together', { kind: 'student' as const, sec: 'behavior' }, ['b']],
  ])('%s', (_name, filter, ids) => {
    expect(kept(filter)).toEqual(ids);
  });
});

describe('listGroups', () => {
  it('puts pinned ones first by time, keeps the room group only from two, and students apart', () => {
    const groups = listGroups([
      chat('g1', { pinned: true, updatedAt: '2026-04-01T01:00:00.000Z' }),
      student('k1', 's1', { pinned: true, updatedAt: '2026-04-01T02:00:00.000Z' }),
      student('k2', 's1', { updatedAt: '2026-04-01T03:00:00.000Z' }),
      student('k3', 's1', { updatedAt: '2026-04-01T04:00:00.000Z' }),
      room('r1'),
      chat('g2'),
    ]);
    expect(groups.pinned.map((c) => c.id)).toEqual(['k1', 'g1']);
    expect(groups.rooms).toEqual([]);
    expect(groups.general.map((c) => c.id)).toEqual(['g2']);
    expect(groups.byStudent.s1!.map((c) => c.id)).toEqual(['k3', 'k2']);
    expect(listGroups([room('r1'), room('r2')]).rooms).toHaveLength(2);
  });

  it('shows a student\u2019s conversations when current or more than one', () => {
    const one = listGroups([student('k1', 's1')]);
    expect(studentThreads(one, 's1', false)).toEqual([]);
    expect(studentThreads(one, 's1', true)).toHaveLength(1);
    expect(studentThreads(listGroups([student('k1', 's1'), student('k2', 's1')]), 's1', false)).toHaveLength(2);
  });
});

describe('checkThreadTitle', () => {
  const chats = [chat('a'), student('b', 's1'), chat('c', { title: '진로' })];
  it.each([
    ['blank', '  ', '이름을 적어 주세요.'],
    ['another default title with other spacing', '새  대화', '같은 이름이 이미 있어요.'],
    ['a student default title', '김가람 대화', '같은 이름이 이미 있어요.'],
    ['a new name', '상담 정리', null],
  ])('%s', (_name, title, problem) => {
    expect(checkThreadTitle(title, 'c', chats, nameOf)).toBe(problem);
  });
  it('does not compare a conversation with itself', () => {
    expect(checkThreadTitle('진로', 'c', chats, nameOf)).toBeNull();
  });
});
