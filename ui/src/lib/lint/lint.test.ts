import { describe, expect, it } from 'vitest';

import {
  compileLintRules,
  combinedExpression,
  editorRange,
  lintContext,
  lintSubjectOf,
  lintText,
  schoolSpellings,
  extraTermList,
  type LintContext,
  type LintRule,
  type LintRuleSet,
} from './';

function rule(id: string, pattern: string, extra: Partial<LintRule> = {}): LintRule {
  return { id, category: id, pattern, severity: 'error', source: '시험', ...extra };
}

function ruleSet(...rules: LintRule[]): LintRuleSet {
  return { schemaVersion: 1, schoolYear: 2026, rules };
}

const noContext: LintContext = { schoolTerms: [], extraTerms: [] };

/** "matched@start-end:severity" of each issue, for compact tables. */
function hits(text: string, set: LintRuleSet, context = noContext, section = 'behavior'): string[] {
  return lintText(text, section, compileLintRules(set), context).map(
    (i) => `${i.ruleId}:${i.matched}@${i.start}-${i.end}:${i.severity}`,
  );
}

describe('school spellings', () => {
  it.each<[string, string[]]>([
    ['가상고등학교', ['가상고등학교', '가상고교', '가상고']],
    ['가상여고', ['가상여자고등학교', '가상여고등학교', '가상여고교', '가상여자고', '가상여고']],
    ['가상여자고등학교', ['가상여자고등학교', '가상여자고교', '가상여자고', '가상여고']],
    // A one-syllable stem before 고 gives nothing that ends in a lone 고.
    ['한고', ['한고등학교', '한고교']],
    ['\uFEFF\u3000 한빛학교\t', ['한빛학교']],
    ['학교', ['학교']],
    ['고', []],
    ['한', []],
    ['   ', []],
    // Decomposed jamo are read as the syllables they spell.
    ['\u1100\u1161\u1109\u1161\u11BC고', ['가상고등학교', '가상고교', '가상고']],
  ])('%j', (name, spellings) => {
    expect(schoolSpellings(name)).toEqual(spellings);
  });

  it('keeps extra terms of two characters or more that are no school spelling', () => {
    const school = schoolSpellings('가상고등학교');
    expect(extraTermList([' 한빛반 ', '가', '가상고', '한빛반', '누리', 'AB'], school)).toEqual([
      '한빛반',
      'AB',
      '누리',
    ]);
  });
});

describe('the school-name rule', () => {
  const context = lintContext('가상고등학교', [], null);

  it.each<[string, string[]]>([
    ['가상고등학교에서 배움.', ['school-name:가상고등학교@0-6:error']],
    ['신가상고등학교에서 배움.', []],
    ['가상고등학교장이 말함.', []],
    ['가상고의 축제', ['school-name:가상고@0-3:error']],
    ['(가상고교) 소속', ['school-name:가상고교@1-5:error']],
  ])('%j', (text, expected) => {
    expect(hits(text, ruleSet(), context)).toEqual(expected);
  });

  it("finds the girls' school forms of 가상여고", () => {
    const girls = lintContext('가상여고', [], null);
    expect(hits('가상여자고등학교를 나옴, 가상여고 졸업', ruleSet(), girls)).toEqual([
      'school-name:가상여자고등학교@0-8:error',
      'school-name:가상여고@14-18:error',
    ]);
  });

  it('adds the extra-term rule after it, as a warning', () => {
    const both = lintContext('가상고등학교', ['한빛반'], null);
    const issues = lintText('가상고와 한빛반', 'club', compileLintRules(ruleSet()), both);
    expect(issues.map((i) => [i.ruleId, i.category, i.severity, i.source])).toEqual([
      ['school-name', '학교 식별', 'error', '2026 기재요령 유의사항 (2) 학교를 알 수 있는 내용'],
      ['extra-term', '더 가릴 말', 'warn', '더 가릴 말'],
    ]);
    expect(issues[0]?.message).toBe('학교를 알 수 있는 표현(설정의 학교명과 그 표기)은 쓸 수 없습니다.');
  });
});

describe('rule filters', () => {
  it.each<[string, string[]]>([
    ['AIDS와 PAI를 배움', []],
    ['AI로 분석함', ['ai:AI@0-2:error']],
    ['(AI) 2AI', ['ai:AI@1-3:error']],
  ])('word boundaries: %j', (text, expected) => {
    expect(hits(text, ruleSet(rule('ai', 'AI', { word: true })))).toEqual(expected);
  });

  const ending = ruleSet(rule('ending', '[가-힣]+(?:[.]|$)', { filter: 'not_nominal_ending', severity: 'warn' }));
  it.each<[string, string[]]>([
    ['토론에 참여함.', []],
    ['토론에 참여했다.', ['ending:참여했다.@4-9:warn']],
    ['삶.', []],
    ['「참여했다.」', []],
    ['그가 "참여했다.', []],
    ["그가 '참여했다.", []],
    ['“참여했다.” 라고 함.', []],
    ['참여했다.’', []],
    // Closed quotes before the hit no longer count, nor quotes on an earlier line.
    ['「인용」 참여했다.', ['ending:참여했다.@5-10:warn']],
    ['"인용\n참여했다.', ['ending:참여했다.@4-9:warn']],
    // A closing bracket without an opening one does not push the count below zero.
    ['」「참여했다.', []],
  ])('not_nominal_ending: %j', (text, expected) => {
    expect(hits(text, ending)).toEqual(expected);
  });

  it('compares the allow list exactly, or lower-cased A to Z with ignoreCase', () => {
    const exact = ruleSet(rule('en', '[A-Za-z]+', { allow: ['AI'], word: true }));
    expect(hits('AI ai', exact)).toEqual(['en:ai@3-5:error']);
    const folded = ruleSet(rule('en', '[A-Za-z]+', { allow: ['AI'], ignoreCase: true, word: true }));
    expect(hits('AI ai Ai', folded)).toEqual([]);
  });

  it('drops a hit overlapping an exception and retries one character after its start', () => {
    const set = ruleSet(rule('contest', '[가-힣]*대회', { exceptions: ['체육[ ]?대회'] }));
    expect(hits('체육대회 과학대회', set)).toEqual(['contest:과학대회@5-9:error']);
    // "가가나" is refused by its letter; the overlapping "가나" one character on is taken.
    expect(hits('x가가나', ruleSet(rule('r', '가?가나', { word: true })))).toEqual(['r:가나@2-4:error']);
    // Without the word test, an allowed match is retried the same way.
    expect(hits('AI', ruleSet(rule('en', '[A-Z]+', { allow: ['AI'] })))).toEqual(['en:I@1-2:error']);
  });

  it('reports the range of the capture group and rejects a group that took no part', () => {
    const set = ruleSet(rule('pub', '(출간)(?:하여|함)|출판(x)?', { group: 1 }));
    expect(hits('출간하여 출판', set)).toEqual(['pub:출간@0-2:error']);
  });

  it('applies a rule only to its sections', () => {
    const set = ruleSet(rule('s', '이혼', { sections: ['behavior'] }), rule('none', '이혼', { sections: [] }));
    expect(hits('이혼', set, noContext, 'behavior')).toEqual(['s:이혼@0-2:error']);
    expect(hits('이혼', set, noContext, 'career')).toEqual([]);
  });
});

describe('severity and nesting', () => {
  const paper = rule('paper', '소논문', { subjectsAllowed: ['영어', '과학과제 연구'] });

  it.each<[string | undefined, string]>([
    ['영어 회화', 'warn'],
    ['과학과제연구', 'warn'],
    // Any white space is left out, not only spaces and tabs.
    ['과학과제\u2003연구', 'warn'],
    ['국어', 'error'],
    [undefined, 'error'],
  ])('subject %j gives %s', (subject, severity) => {
    const issues = lintText('소논문', 'subject', compileLintRules(ruleSet(paper)), lintContext('', [], subject));
    expect(issues.map((i) => i.severity)).toEqual([severity]);
    expect(issues[0]?.message).toBe(
      severity === 'warn' ? 'paper: 고치기를 권합니다.' : 'paper: 학교생활기록부에 쓸 수 없는 표현입니다.',
    );
  });

  it('ignores a blank allowed subject', () => {
    const blank = rule('paper', '소논문', { subjectsAllowed: [' '] });
    expect(hits('소논문', ruleSet(blank), lintContext('', [], '국어'))).toEqual(['paper:소논문@0-3:error']);
  });

  it.each<[string, string, LintRule[], string[]]>([
    [
      'an error drops the warning inside it',
      '봉사활동',
      [rule('inner', '봉사', { severity: 'warn' }), rule('outer', '봉사활동')],
      ['outer:봉사활동@0-4:error'],
    ],
    [
      'an error inside a warning stays',
      '봉사활동',
      [rule('inner', '봉사'), rule('outer', '봉사활동', { severity: 'warn' })],
      ['inner:봉사@0-2:error', 'outer:봉사활동@0-4:warn'],
    ],
    [
      'equal warnings keep the earlier rule',
      '실험보고',
      [rule('a', '실험보고', { severity: 'warn' }), rule('b', '실험보고', { severity: 'warn' })],
      ['a:실험보고@0-4:warn'],
    ],
    [
      'an equal error of a later rule inside is dropped',
      '봉사활동',
      [rule('long', '봉사활동'), rule('short', '활동')],
      ['long:봉사활동@0-4:error'],
    ],
    [
      'an error of an earlier rule inside an equal one stays',
      '봉사활동',
      [rule('short', '활동'), rule('long', '봉사활동')],
      ['long:봉사활동@0-4:error', 'short:활동@2-4:error'],
    ],
    [
      'overlapping hits both stay',
      '봉사활동',
      [rule('a', '봉사활'), rule('b', '활동')],
      ['a:봉사활@0-3:error', 'b:활동@2-4:error'],
    ],
  ])('%s', (_name, text, rules, expected) => {
    expect(hits(text, ruleSet(...rules))).toEqual(expected);
  });

  it('demotes before nesting, so a demoted error loses to a real one', () => {
    const set = ruleSet(rule('paper', '소논문', { subjectsAllowed: ['영어'] }), rule('word', '논문'));
    expect(hits('소논문', set, lintContext('', [], '영어'))).toEqual(['paper:소논문@0-3:warn', 'word:논문@1-3:error']);
  });
});

describe('compiling', () => {
  it('joins the pattern and the escaped non-empty aliases', () => {
    expect(combinedExpression({ pattern: '유튜브', aliases: ['', 'You.Tube(1)'] })).toBe(
      '(?:유튜브)|(?:You\\.Tube\\(1\\))',
    );
    expect(combinedExpression({ pattern: 'a|b', aliases: [''] })).toBe('a|b');
    // An alias matches literally: its "." is no wildcard.
    expect(hits('Youxube You.ube', ruleSet(rule('yt', '유튜브', { aliases: ['You.ube'] })))).toEqual([
      'yt:You.ube@8-15:error',
    ]);
  });

  it('leaves out disabled and broken rules, and a rule with a broken exception', () => {
    const set = ruleSet(
      rule('open', '(가'),
      rule('bad-exception', '가', { exceptions: ['[가'] }),
      rule('off', '가', { disabled: true }),
      rule('ok', '가'),
    );
    expect(compileLintRules(set).rules.map((c) => c.rule.id)).toEqual(['ok']);
    expect(hits('가', set)).toEqual(['ok:가@0-1:error']);
  });

  it('hands out one compiled set per set object', () => {
    const set = ruleSet(rule('ok', '가'));
    expect(compileLintRules(set)).toBe(compileLintRules(set));
    expect(compileLintRules(ruleSet(rule('ok', '가')))).not.toBe(compileLintRules(set));
  });

  it('gives no issues without rules or for an empty text', () => {
    expect(lintText('가상고', 'behavior', null, lintContext('가상고등학교', [], null))).toEqual([]);
    expect(hits('', ruleSet(rule('ok', '가')))).toEqual([]);
  });
});

describe('positions', () => {
  it('never stalls on empty matches and counts an astral character once', () => {
    expect(hits('😀가😀가', ruleSet(rule('opt', '가?')))).toEqual(['opt:가@1-2:error', 'opt:가@3-4:error']);
  });

  it('counts offsets after line-end normalisation', () => {
    expect(hits('a\r\n\r가\u2028가', ruleSet(rule('r', '^가')))).toEqual(['r:가@3-4:error', 'r:가@5-6:error']);
  });

  it('maps character offsets back to editor positions', () => {
    expect(editorRange('😀\r\n가나', 2, 4)).toEqual({ start: 3, end: 5 });
    expect(editorRange('가나', 0, 9)).toEqual({ start: 0, end: 2 });
  });

  it('takes the subject of a subject class only, else its name', () => {
    expect(lintSubjectOf({ kind: 'subject', subject: '영어 회화', name: '2-3 영어' })).toBe('영어 회화');
    expect(lintSubjectOf({ kind: 'subject', subject: '', name: '2-3 영어' })).toBe('2-3 영어');
    expect(lintSubjectOf({ kind: 'homeroom', subject: '국어', name: '2-3' })).toBeUndefined();
    expect(lintSubjectOf(null)).toBeUndefined();
  });
});
