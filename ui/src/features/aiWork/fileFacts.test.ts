import { describe, expect, it } from 'vitest';
import { markedLines } from '../record/fileLines';
import { factsFromFiles, isHeading } from './fileFacts';

const about = (text: string) => markedLines(text, (line) => line.includes('김가람'));

describe('isHeading', () => {
  it.each([
    ['[수학]', true],
    ['【국어 수행평가】', true],
    ['<과학 실험>', true],
    ['## 영어 발표', true],
    ['■ 체육', true],
    ['#해시태그', false],
    ['김가람 발표함', false],
  ])('%s', (line, heading) => {
    expect(isHeading(line)).toBe(heading);
  });
});

describe('factsFromFiles', () => {
  const lines = about(
    '[수학 수행평가]\n김가람 풀이를 설명함\n[문학 토론]\n이나래 발표\n김가람 근거를 들어 반박함\n김가람 근거를 들어 반박함',
  );
  it("in a subject class skips lines under other subjects' headings and files the rest under the class", () => {
    const found = factsFromFiles({
      studentId: 's1',
      today: '2026-04-01',
      files: [{ name: '2학기 관찰 기록지.hwp', lines }],
      known: [],
      subjectClass: { id: 'cS', subject: '문학', name: '문학 2-1' },
    });
    expect(found.skipped).toBe(1);
    expect(found.notes).toEqual([
      {
        studentId: 's1',
        date: '2026-04-01',
        activity: '2학기 관찰 기록지',
        evidence: '김가람 근거를 들어 반박함',
        tags: ['자료:2학기 관찰 기록지.hwp'],
        classId: 'cS',
        domain: '문학',
        sectionKeys: ['subject:cS'],
      },
    ]);
  });
  it('in a homeroom keeps every new line with the section its words name', () => {
    const found = factsFromFiles({
      studentId: 's1',
      today: '2026-04-01',
      files: [
        { name: 'a.txt', lines: about('[수학]\n김가람 진로 상담함\n김가람 있던 기록\n[2쪽 · 김가람]\n친구를 도움') },
      ],
      known: ['김가람 있던 기록'],
      subjectClass: null,
    });
    expect(found.skipped).toBe(0);
    expect(found.notes.map((n) => [n.evidence, n.domain, n.sectionKeys])).toEqual([
      ['김가람 진로 상담함', '진로', ['career']],
      ['친구를 도움', '행동', ['behavior']],
    ]);
  });
});
