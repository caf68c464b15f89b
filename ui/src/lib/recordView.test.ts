import { describe, expect, it } from 'vitest';
import { compileLintRules, type LintRuleSet } from './lint';
import { BUILT_IN_SECTIONS } from './sections';
import type { ClassRecord } from '../bridge/records';
import {
  budgetNote,
  classColumnNotice,
  neisCopyNotice,
  neisFaults,
  gauge,
  groupCaptions,
  lintLines,
  lintMarks,
  markedPieces,
  recordLintContext,
} from './recordView';

const homeroom = {
  id: 'c',
  name: '2학년 3반',
  kind: 'homeroom',
  schoolYear: 2026,
  grade: 2,
  memberIds: [],
} as ClassRecord;
const english = { ...homeroom, kind: 'subject', name: '영어 회화 A', subject: '영어 회화' } as ClassRecord;

describe('gauge', () => {
  it.each([
    ['가a\r\n', 900, '5 / 900B', 1, false],
    ['가'.repeat(300), 900, '900 / 900B', 100, false],
    ['가'.repeat(300) + 'a', 900, '901 / 900B', 100, true],
    ['가'.repeat(500), 1500, '1,500 / 1,500B', 100, false],
    ['', 900, '0 / 900B', 0, false],
  ])('%j against %d', (text, limit, label, percent, over) => {
    expect(gauge(text, limit)).toMatchObject({ text: label, percent, over });
  });
});

describe('group captions', () => {
  it('names the activity group once and leaves out a caption equal to the label', () => {
    expect(groupCaptions(['behavior', 'autonomy', 'career', 'club'], BUILT_IN_SECTIONS, null)).toEqual([
      null,
      '창의적 체험활동상황',
      null,
      null,
    ]);
    expect(groupCaptions(['subject_detail'], BUILT_IN_SECTIONS, '문학')).toEqual(['교과학습발달상황 · 문학']);
  });

  it('shows the two-semester note only for a subject of the budget group', () => {
    const section = {
      ...BUILT_IN_SECTIONS.subject_detail,
      budget: { key: 'common-{subject}', subjects: ['공통수학'] },
    };
    expect(budgetNote(section, '공통수학Ⅱ')).toBe('1·2학기 합쳐 500자(1,500B)');
    expect(budgetNote(section, '공통수학3')).toBeNull();
    expect(budgetNote(BUILT_IN_SECTIONS.subject_detail, '공통수학1')).toBeNull();
  });
});

describe('lint marks of the record editor', () => {
  const set: LintRuleSet = {
    schemaVersion: 1,
    schoolYear: 2026,
    rules: [
      { id: 'brand', category: '상호명', severity: 'error', source: 's', pattern: '삼성전자' },
      { id: 'long', category: '교외 활동', severity: 'warn', source: 's', pattern: '전자 기기 대회' },
      {
        id: 'english',
        category: '교외 시험',
        severity: 'error',
        source: 's',
        pattern: 'TOEIC',
        subjectsAllowed: ['영어'],
      },
      { id: 'broken', category: '깨짐', severity: 'error', source: 's', pattern: '(' },
    ],
  };
  const rules = compileLintRules(set);
  const school = { profile: { schoolName: '가상고등학교' }, ai: { extraScrubTerms: ['별빛동'] } };

  it('marks the school name with a particle but not inside a longer name', () => {
    const context = recordLintContext(school, homeroom);
    const marks = lintMarks('가상고등학교에서 배움. 신가상고등학교는 아님.', 'behavior', rules, context);
    expect(marks.map((m) => [m.issue.matched, m.issue.category])).toEqual([['가상고등학교', '학교 식별']]);
    expect(lintLines(marks)).toEqual({
      errors: '학생부에 못 쓰는 표현 1곳: 「가상고등학교」(학교 식별)',
      warnings: null,
    });
  });

  it('keeps only marks that start after the one before, and lists errors and warnings apart', () => {
    const context = recordLintContext(school, homeroom);
    const marks = lintMarks('삼성전자 기기 대회와 별빛동 봉사', 'behavior', rules, context);
    expect(marks.map((m) => m.issue.matched)).toEqual(['삼성전자', '별빛동']);
    expect(lintLines(marks)).toEqual({
      errors: '학생부에 못 쓰는 표현 1곳: 「삼성전자」(상호명)',
      warnings: '바꾸면 좋은 표현: 「별빛동」(더 가릴 말)',
    });
  });

  it('lists an expression of one rule once with its number of places, and keeps every mark', () => {
    const context = recordLintContext(school, homeroom);
    const text = '삼성전자 견학, 삼성전자 기기, 별빛동 봉사와 삼성전자 강연, 별빛동 행사';
    const marks = lintMarks(text, 'behavior', rules, context);
    expect(marks.map((m) => m.issue.matched)).toEqual(['삼성전자', '삼성전자', '별빛동', '삼성전자', '별빛동']);
    expect(lintLines(marks)).toEqual({
      errors: '학생부에 못 쓰는 표현 3곳: 「삼성전자」(상호명) 3곳',
      warnings: '바꾸면 좋은 표현: 「별빛동」(더 가릴 말) 2곳',
    });
  });

  it('shows an allowed subject error as a warning in that subject class', () => {
    const inEnglish = lintMarks('TOEIC 준비', 'subject_detail', rules, recordLintContext(school, english));
    const inHomeroom = lintMarks('TOEIC 준비', 'behavior', rules, recordLintContext(school, homeroom));
    expect(inEnglish.map((m) => m.issue.severity)).toEqual(['warn']);
    expect(inHomeroom.map((m) => m.issue.severity)).toEqual(['error']);
  });

  it('gives editor positions past characters outside the basic plane and CR LF pairs', () => {
    const text = '😀\r\n삼성전자';
    const [mark] = lintMarks(text, 'behavior', rules, recordLintContext(null, null));
    expect(mark).toMatchObject({ start: 3, end: 7 });
    expect(markedPieces(text, [mark!]).map((p) => [p.text, Boolean(p.mark)])).toEqual([
      ['😀\n', false],
      ['삼성전자', true],
    ]);
  });

  it('marks nothing before the rules arrive, without settings, or on an empty text', () => {
    expect(lintMarks('삼성전자', 'behavior', null, recordLintContext(null, null))).toEqual([]);
    expect(lintMarks('', 'behavior', rules, recordLintContext(school, homeroom))).toEqual([]);
  });
});

describe('NEIS copy of a text that cannot go in', () => {
  const rules = compileLintRules({
    schemaVersion: 1,
    schoolYear: 2026,
    rules: [
      { id: 'academy', category: '사교육', severity: 'error', source: 's', pattern: '학원' },
      { id: 'rank', category: '석차', severity: 'warn', source: 's', pattern: '1등' },
    ],
  });
  const context = recordLintContext(null, homeroom);
  it.each([
    ['fits', '성실함.  \n', '행동특성 및 종합의견 글을 복사했어요. 나이스에 붙여 넣으세요.'],
    ['a warning alone still fits', '1등을 함.', '행동특성 및 종합의견 글을 복사했어요. 나이스에 붙여 넣으세요.'],
    ['over the limit', '가'.repeat(423), '행동특성 및 종합의견 글을 복사했어요. 나이스 글자 수를 369B 넘었어요.'],
    ['error marks', '학원에서 배운 학원 수업', '행동특성 및 종합의견 글을 복사했어요. 고쳐야 할 표현이 2개 있어요.'],
    [
      'both',
      '학원 ' + '가'.repeat(1300),
      '행동특성 및 종합의견 글을 복사했어요. 나이스 글자 수를 3,007B 넘었고, 고쳐야 할 표현이 1개 있어요.',
    ],
  ])('%s', (_name, text, notice) => {
    const faults = neisFaults(text, 'behavior', 900, rules, context);
    expect(neisCopyNotice('행동특성 및 종합의견', faults)).toBe(notice);
  });

  it('the class column copy names the students whose text cannot go in, three at most', () => {
    expect(classColumnNotice('진로', [])).toBe('진로 반 전체를 복사했어요. 엑셀에 붙여 넣으세요.');
    expect(classColumnNotice('진로', ['1 가', '2 나', '3 다', '4 라', '5 마'])).toBe(
      '진로 반 전체를 복사했어요. 엑셀에 붙여 넣으세요. 나이스에 그대로 못 넣는 글: 1 가, 2 나, 3 다 외 2명',
    );
  });
});
