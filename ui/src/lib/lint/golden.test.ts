// The core's lint tests run these same fixtures; running them here keeps the two engines alike.
import { describe, expect, it } from 'vitest';

import builtinRules from '../../../../assets/rules/forbidden-2026.json';
import golden from '../../../../tests/fixtures/lint/golden.json';
import examples from '../../../../tests/fixtures/lint/forbidden_2026_cases.json';
import { compileLintRules, lintContext, lintText, type LintIssue, type LintRuleSet } from './';

interface GoldenCase {
  name: string;
  section: string;
  schoolName: string;
  extraTerms: string[];
  subject: string | null;
  text: string;
  issues: LintIssue[];
}

interface ExampleCase {
  rule: string;
  text: string;
  section?: string;
  subject?: string;
  matched?: string;
  severity?: string;
  replacement?: string;
  others?: string[];
}

describe('shared golden cases', () => {
  const set = golden.rules as LintRuleSet;

  it('compiles every rule of the fixture', () => {
    expect(compileLintRules(set).rules).toHaveLength(set.rules.length);
  });

  it.each((golden.cases as GoldenCase[]).map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const context = lintContext(c.schoolName, c.extraTerms, c.subject);
    expect(lintText(c.text, c.section, compileLintRules(set), context)).toEqual(c.issues);
  });
});

describe('built-in 2026 rules', () => {
  const set = builtinRules as LintRuleSet;
  const compiled = compileLintRules(set);

  it('compiles every built-in rule in the browser engine', () => {
    const dropped = set.rules.filter((rule) => !compiled.rules.some((c) => c.rule === rule)).map((rule) => rule.id);
    expect(dropped).toEqual([]);
  });

  it.each((examples.cases as ExampleCase[]).map((c) => [`${c.rule} | ${c.text}`, c] as const))('%s', (_name, c) => {
    const rule = set.rules.find((r) => r.id === c.rule)!;
    const context = lintContext('', [], c.subject);
    const issues = lintText(c.text, c.section ?? 'autonomy', compiled, context);
    const own = issues.find((issue) => issue.ruleId === c.rule);
    if (c.matched !== undefined) {
      expect(own?.matched).toBe(c.matched);
      expect(own?.severity).toBe(c.severity ?? rule.severity);
      expect(own?.message).toBe(rule.note);
      if (c.replacement !== undefined) expect(own?.replacement).toBe(c.replacement);
    } else {
      expect(own).toBeUndefined();
      expect([...new Set(issues.map((issue) => issue.ruleId))].sort()).toEqual([...(c.others ?? [])].sort());
    }
  });
});
