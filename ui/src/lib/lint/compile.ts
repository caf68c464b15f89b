// Compiling a lint rule set for the page's matcher. A rule whose pattern (with its aliases) or
// any of whose exceptions the browser's engine refuses is left out; the other rules stay in
// force. A set object is compiled once and the same compiled set handed out for it afterwards.

import type { CompiledLintRule, CompiledLintRuleSet, LintRule, LintRuleSet } from './types';

const kRegexSpecials = /[\\^$.*+?()[\]{}|]/g;

/** The text with a backslash before each of \ ^ $ . * + ? ( ) [ ] { } |, matching literally. */
export function escapeRegex(text: string): string {
  return text.replace(kRegexSpecials, '\\$&');
}

/** The pattern alone, or "(?:pattern)|(?:alias)|…" with every non-empty alias escaped; the
 *  pattern comes first so its capture-group numbers keep their meaning. */
export function combinedExpression(rule: Pick<LintRule, 'pattern' | 'aliases'>): string {
  const aliases = (rule.aliases ?? []).filter((alias) => alias !== '');
  if (aliases.length === 0) return rule.pattern;
  return [`(?:${rule.pattern})`, ...aliases.map((alias) => `(?:${escapeRegex(alias)})`)].join('|');
}

/** Lower-cases A to Z only, as the allow lists compare. */
export function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function ruleFlags(rule: LintRule): string {
  return 'gmu' + (rule.ignoreCase === true ? 'i' : '');
}

function compileRule(rule: LintRule): CompiledLintRule | null {
  try {
    const flags = ruleFlags(rule);
    const expression = new RegExp(combinedExpression(rule), flags + (rule.group !== undefined ? 'd' : ''));
    const exceptions = (rule.exceptions ?? []).map((pattern) => new RegExp(pattern, flags));
    const allow = new Set((rule.allow ?? []).map((text) => (rule.ignoreCase === true ? asciiLower(text) : text)));
    return { rule, expression, exceptions, allow };
  } catch {
    return null;
  }
}

const compiledSets = new WeakMap<LintRuleSet, CompiledLintRuleSet>();

export function compileLintRules(set: LintRuleSet): CompiledLintRuleSet {
  const known = compiledSets.get(set);
  if (known) return known;
  const rules: CompiledLintRule[] = [];
  for (const rule of set.rules) {
    if (rule.disabled === true) continue;
    const compiled = compileRule(rule);
    if (compiled) rules.push(compiled);
  }
  const compiledSet = { rules } as unknown as CompiledLintRuleSet;
  compiledSets.set(set, compiledSet);
  return compiledSet;
}
