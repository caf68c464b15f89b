import { describe, expect, it } from 'vitest';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import { candidateText, choicePrompt, memoClass, memoLabel, memoNote } from './memoNotes';

describe('memoNote', () => {
  const homeroom = makeClass({ id: 'h', name: '2학년 3반', kind: 'homeroom' });
  const club = makeClass({ id: 'k', name: '과학 탐구', kind: 'club' });
  const subject = makeClass({ id: 's', name: '문학 · 2-1, 2-3', kind: 'subject', subject: '문학' });
  const unnamedSubject = makeClass({ id: 't', name: '화학', kind: 'subject' });
  const cases: Array<[string, ReturnType<typeof makeClass>, string, object]> = [
    ['behaviour by default', homeroom, '발표에서 반례를 제시함', { domain: '행동', sectionKeys: ['behavior'] }],
    ['career words first', homeroom, '진로 동아리 시간에 발표함', { domain: '진로', sectionKeys: ['career'] }],
    ['club words', homeroom, '동아리 부원들과 실험함', { domain: '동아리', sectionKeys: ['club'] }],
    ['class meeting words', homeroom, '학급 회의에서 의견을 냄', { domain: '자율', sectionKeys: ['autonomy'] }],
    ['a club class reads the words too', club, '발표함', { domain: '행동', sectionKeys: ['behavior'] }],
    [
      'a subject class files under its subject',
      subject,
      '진로 발표',
      { classId: 's', domain: '문학', sectionKeys: ['subject:s'] },
    ],
    [
      'a subject class without a subject',
      unnamedSubject,
      '발표',
      { classId: 't', domain: '화학', sectionKeys: ['subject:t'] },
    ],
  ];
  it.each(cases)('%s', (_name, cls, text, expected) => {
    const note = memoNote(cls, 'st', text, '2026-04-01');
    expect(note).toEqual({
      studentId: 'st',
      date: '2026-04-01',
      activity: '메모',
      evidence: text,
      tags: ['메모'],
      ...expected,
    });
    if (cls.kind !== 'subject') expect(note).not.toHaveProperty('classId');
  });
});

describe('memo texts', () => {
  it('labels a class by name and kind, without its member classes', () => {
    expect(memoLabel(makeClass({ id: 'h', name: '2학년 3반' }))).toBe('2학년 3반 · 담임 반');
    expect(memoLabel(makeClass({ id: 's', name: '문학', kind: 'subject' }))).toBe('문학 · 교과 반');
  });
  it('numbers candidates by class and number in a subject class', () => {
    const student = makeStudent('x', 2, 1, 2, '한솔');
    expect(candidateText(1, student, 'subject')).toBe('1 한솔 (2-1 2번)');
    expect(candidateText(2, student, 'homeroom')).toBe('2 한솔 (2번)');
  });
  it('joins the keys of a choice with ·', () => {
    expect(choicePrompt(2)).toBe('누구인가요? 숫자키 1·2로 고르세요.');
    expect(choicePrompt(3)).toBe('누구인가요? 숫자키 1·2·3로 고르세요.');
  });
  it('picks the asked class, then the last place, then the first homeroom, then the first', () => {
    const classes = [makeClass({ id: 's', kind: 'subject' }), makeClass({ id: 'h' }), makeClass({ id: 'h2' })];
    expect(memoClass(classes, 'h2', 's')?.id).toBe('h2');
    expect(memoClass(classes, 'gone', 's')?.id).toBe('s');
    expect(memoClass(classes, null, 'gone')?.id).toBe('h');
    expect(memoClass([makeClass({ id: 'c', kind: 'club' })], null, null)?.id).toBe('c');
    expect(memoClass([], null, null)).toBeNull();
  });
});
