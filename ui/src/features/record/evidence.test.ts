import { describe, expect, it } from 'vitest';
import { evidenceCount, factRows, isReady, studentEvidence, type EvidenceNote } from './evidence';

const memo = (id: string, evidence: string, date = '2026-04-03'): EvidenceNote => ({
  id,
  studentId: 's1',
  date,
  tags: ['메모'],
  evidence,
});
const scene = (id: string, fields: Partial<EvidenceNote>): EvidenceNote => ({
  id,
  studentId: 's1',
  tags: [],
  evidence: id,
  ...fields,
});

describe('evidence per section', () => {
  it('makes behaviour ready with three memos', () => {
    const evidence = studentEvidence([memo('a', '친구를 도움'), memo('b', '청소를 함'), memo('c', '발표함')], 's1');
    expect(isReady(evidence, 'behavior')).toBe(true);
    expect(evidenceCount(evidence, 'autonomy')).toBe(1);
    expect(isReady(evidence, 'autonomy')).toBe(false);
  });

  it('counts for an activity section the scenes of that section and the memos naming it', () => {
    const notes = [
      scene('n1', { sectionKeys: ['autonomy'] }),
      scene('n2', { domain: '자율' }),
      scene('n3', { domain: '진로' }),
      memo('m1', '학급 회의에서 사회를 봄'),
      memo('m2', '진로 상담을 받음'),
      { ...memo('m3', '학급 회의'), studentId: 's2' },
    ];
    const evidence = studentEvidence(notes, 's1');
    expect(evidenceCount(evidence, 'autonomy')).toBe(3);
    expect(evidenceCount(evidence, 'career')).toBe(2);
    expect(evidenceCount(evidence, 'club')).toBe(0);
    expect(evidenceCount(evidence, 'subject_detail')).toBe(5);
  });

  it('lists memos first, then notes by origin and section', () => {
    const evidence = studentEvidence(
      [
        scene('n1', { tags: ['자료:상담 기록.txt'], sectionKeys: ['career'], evidence: '꿈을 말함' }),
        scene('n2', { tags: ['대화'], domain: '행동', evidence: '질서를 지킴' }),
        scene('n3', { domain: '봉사', evidence: '봉사함' }),
        memo('m1', '발표함', '2026-05-09'),
      ],
      's1',
    );
    const short = (key: string) => ({ career: '진로활동', behavior: '행동특성 및 종합의견' })[key] ?? null;
    expect(factRows(evidence, short).map((row) => `${row.head}|${row.text}`)).toEqual([
      '메모 5/9|발표함',
      '자료 상담 기록.txt · 진로활동|꿈을 말함',
      '대화 · 행동특성 및 종합의견|질서를 지킴',
      '기록 · 봉사|봉사함',
    ]);
  });
});
