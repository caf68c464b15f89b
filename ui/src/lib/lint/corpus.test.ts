// The core's lint tests measure the built-in rules on this same corpus of teachers' sentences;
// the page must report exactly what the core reports on every one of them.
import { describe, expect, it } from 'vitest';

import builtinRules from '../../../../assets/rules/forbidden-2026.json';
import corpus from '../../../../tests/fixtures/lint/corpus-2026.json';
import coreIssues from '../../../../tests/fixtures/lint/corpus-2026-issues.json';
import { compileLintRules, lintContext, lintText, type LintRuleSet } from './';

interface CorpusCase {
  text: string;
  section: string;
  expect?: Record<string, string>;
  nearMiss?: boolean;
}

interface CorpusGroup {
  rule: string;
  reason: string;
  cases: CorpusCase[];
}

const compiled = compileLintRules(builtinRules as LintRuleSet);
const groups = corpus.groups as CorpusGroup[];
const cases = groups.flatMap((g) => g.cases.map((c) => ({ rule: g.rule, ...c })));
const rows = cases.map((c, i) => [`${c.rule} | ${c.text}`, c, (coreIssues as unknown[][])[i]] as const);

describe('corpus of teachers’ sentences', () => {
  it('has the core’s issues for every sentence', () => {
    expect(coreIssues).toHaveLength(cases.length);
  });

  it.each(rows)('%s', (_name, c, core) => {
    const issues = lintText(c.text, c.section, compiled, lintContext('', [], null));
    expect(issues.map((issue) => [issue.ruleId, issue.severity, issue.start, issue.end])).toEqual(core);
    if (c.nearMiss) expect(issues.filter((issue) => issue.severity === 'error')).toEqual([]);
  });
});
