import { describe, expect, it } from 'vitest';
import { linesAbout, mentionTest, studentFileLines } from './fileLines';

const haneul = { id: 's1', name: '김하늘' };
const classmates = [haneul, { id: 's2', name: '이바다' }, { id: 's3', name: '박바다' }, { id: 's4', name: '최수' }];

describe('mentions of a student', () => {
  it.each([
    ['the full name', '김하늘 학생이 발표함', true],
    ['the full name with spaced syllables', '김 하 늘 발표', true],
    ['the full name with a zero-width space', '김\u200B하늘', true],
    ['the given name before a particle', '하늘이가 도움', true],
    ['the given name before 에게', '하늘에게 물음', true],
    ['the given name at the end', '오늘 발표는 하늘', true],
    ['the given name right after a syllable', '밤하늘이 맑음', false],
    ['the given name inside a word', '하늘색 옷', false],
  ])('%s: %j', (_name, text, named) => {
    expect(mentionTest(haneul, classmates)(text)).toBe(named);
  });

  it('leaves out a given name two classmates share', () => {
    const bada = mentionTest(classmates[1]!, classmates);
    expect(bada('바다가 발표함')).toBe(false);
    expect(bada('이바다가 발표함')).toBe(true);
  });
});

describe('lines about a student', () => {
  it('keeps the lines naming the student and every line of a page whose header names the student', () => {
    const text = [
      '[1쪽]',
      '김하늘: 질문함',
      '이바다: 정리함',
      '[2쪽 · 김하늘]',
      '  독서 기록  ',
      '',
      '[3쪽 · 이바다]',
      '요약함',
    ].join('\n');
    expect(linesAbout(text, mentionTest(haneul, classmates))).toEqual(['김하늘: 질문함', '독서 기록']);
  });

  it('lists only the files with such lines, by file', () => {
    const files = [
      { id: 'f1', name: '상담 기록.txt' },
      { id: 'f2', name: '빈 파일.txt' },
      { id: 'f3', name: '명단.csv' },
    ];
    const texts = { f1: '하늘이는 진로를 고민함\n바다는 쉼', f3: '이바다,2\n최수,3' };
    expect(studentFileLines(files, texts, haneul, classmates)).toEqual([
      { fileId: 'f1', name: '상담 기록.txt', lines: ['하늘이는 진로를 고민함'] },
    ]);
  });
});
