// The shapes of the forbidden-expression lint: the rule set as the core's `lint_rules` answers
// it (keys a rule lacks are absent, never null), the compiled form the page matches with, the
// context taken from the settings and the open class, and the issues a check reports.

export type LintSeverity = 'error' | 'warn';

export interface LintRule {
  id: string;
  category: string;
  pattern: string;
  aliases?: string[];
  severity: LintSeverity;
  replacement?: string;
  source: string;
  note?: string;
  sections?: string[];
  subjectsAllowed?: string[];
  exceptions?: string[];
  allow?: string[];
  ignoreCase?: boolean;
  word?: boolean;
  group?: number;
  filter?: 'not_nominal_ending';
  disabled?: boolean;
}

export interface LintRuleSet {
  schemaVersion: number;
  schoolYear: number;
  rules: LintRule[];
}

export interface CompiledLintRule {
  rule: LintRule;
  /** The pattern with its aliases; flags g, m, u, plus i and d as the rule asks. */
  expression: RegExp;
  /** The rule's exceptions with the same flags, without d. */
  exceptions: RegExp[];
  /** The allowed matched texts, lower-cased A to Z when the rule ignores case. */
  allow: Set<string>;
}

declare const compiledBrand: unique symbol;

/** The rules of a set that are in force, in the set's order. Only compileLintRules makes one:
 *  the brand keeps a compiled set from passing for a rule set (or a rule set for a compiled
 *  one), so a set cannot be compiled twice. */
export interface CompiledLintRuleSet {
  readonly rules: readonly CompiledLintRule[];
  readonly [compiledBrand]: true;
}

export interface LintContext {
  /** Spellings of the school's name, longest first. */
  schoolTerms: string[];
  /** The teacher's extra words to mask, longest first. */
  extraTerms: string[];
  /** The open class's subject, present only in a subject class. */
  subject?: string;
}

export interface LintIssue {
  ruleId: string;
  category: string;
  severity: LintSeverity;
  /** Code point offsets into the text after line-end normalisation; `end` is exclusive. */
  start: number;
  end: number;
  matched: string;
  message: string;
  source: string;
  replacement?: string;
}
