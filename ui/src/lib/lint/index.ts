// The page's forbidden-expression lint: compile a rule set once, build the context from the
// settings and the open class, and lint each text as it changes.
export type {
  CompiledLintRule,
  CompiledLintRuleSet,
  LintContext,
  LintIssue,
  LintRule,
  LintRuleSet,
  LintSeverity,
} from './types';
export { combinedExpression, compileLintRules, escapeRegex } from './compile';
export { extraTermList, lintContext, lintSubjectOf, schoolSpellings, trimBlanks } from './terms';
export {
  editorRange,
  effectiveSeverity,
  kExtraTermRuleId,
  kSchoolNameRuleId,
  lintText,
  normalizeLineEnds,
} from './run';
