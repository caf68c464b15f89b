// Running the lint over one record text while the teacher types: the compiled rules of the set,
// then the "school-name" and "extra-term" rules built from the context, each scanned over the
// text with its filters; the hits ordered by position and those inside a stronger hit dropped.
// The core runs a twin of this engine when it saves and finalises; both report the same issues.
// Pure: nothing is kept between calls but the compiled term expressions.

import { asciiLower, escapeRegex } from './compile';
import type { CompiledLintRule, CompiledLintRuleSet, LintContext, LintIssue, LintRule, LintSeverity } from './types';

export const kSchoolNameRuleId = 'school-name';
export const kExtraTermRuleId = 'extra-term';

const kSchoolNameRule: LintRule = {
  id: kSchoolNameRuleId,
  category: '학교 식별',
  severity: 'error',
  source: '2026 기재요령 유의사항 (2) 학교를 알 수 있는 내용',
  note: '학교를 알 수 있는 표현(설정의 학교명과 그 표기)은 쓸 수 없습니다.',
  pattern: '',
};

const kExtraTermRule: LintRule = {
  id: kExtraTermRuleId,
  category: '더 가릴 말',
  severity: 'warn',
  source: '더 가릴 말',
  note: '더 가릴 말로 정해 둔 말입니다. 학교·사람을 알 수 있는 말이면 고치세요(AI로 보낼 때는 가려집니다).',
  pattern: '',
};

const kParticles = '이가은는을를의에와과로으도만까부처보께랑';
const kOpeningQuotes = '\u300C\u300E\u201C\u2018'; // 「 『 “ ‘
const kClosingQuotes = '\u300D\u300F\u201D\u2019'; // 」 』 ” ’
const kQuoteAfterHit = `'"${kClosingQuotes}`;

/** The text with CR LF, a lone CR, U+2028 and U+2029 each turned into LF. */
export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?|[\u2028\u2029]/g, '\n');
}

// --- Character tests over UTF-16 positions -----------------------------------------------------

function isHangulSyllable(code: number | undefined): boolean {
  return code !== undefined && code >= 0xac00 && code <= 0xd7a3;
}

function isAsciiAlnum(code: number | undefined): boolean {
  return (
    code !== undefined &&
    ((code >= 0x30 && code <= 0x39) || (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a))
  );
}

function codePointBefore(text: string, index: number): number | undefined {
  if (index <= 0) return undefined;
  const low = text.charCodeAt(index - 1);
  if (low >= 0xdc00 && low <= 0xdfff && index >= 2) {
    const high = text.charCodeAt(index - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.codePointAt(index - 2);
  }
  return low;
}

/** The position one character after `index` (a pair of surrogates is one character). */
function nextCharacter(text: string, index: number): number {
  const code = text.codePointAt(index);
  return index + (code !== undefined && code > 0xffff ? 2 : 1);
}

// --- Filters -----------------------------------------------------------------------------------

interface Range {
  start: number;
  end: number;
}

function wordBoundariesHold(text: string, hit: Range): boolean {
  return !isAsciiAlnum(codePointBefore(text, hit.start)) && !isAsciiAlnum(text.codePointAt(hit.end));
}

// No syllable may precede the school's name, and only a particle may follow it.
function schoolNameBoundariesHold(text: string, hit: Range): boolean {
  if (isHangulSyllable(codePointBefore(text, hit.start))) return false;
  const after = text.codePointAt(hit.end);
  return !isHangulSyllable(after) || kParticles.includes(String.fromCodePoint(after!));
}

// Counted from the start of the hit's line: an odd number of ' or of ", or an open 「 『 “ ‘.
function startsInsideQuotes(text: string, start: number): boolean {
  const lineStart = text.lastIndexOf('\n', start - 1) + 1;
  let apostrophes = 0;
  let doubleQuotes = 0;
  let depth = 0;
  for (const c of text.slice(lineStart, start)) {
    if (c === "'") apostrophes += 1;
    else if (c === '"') doubleQuotes += 1;
    else if (kOpeningQuotes.includes(c)) depth += 1;
    else if (kClosingQuotes.includes(c) && depth > 0) depth -= 1;
  }
  return apostrophes % 2 === 1 || doubleQuotes % 2 === 1 || depth > 0;
}

// A hit that does not end in a nominal form (-함, -음, -임, -됨, 삶: final ㅁ or ㄻ) and is not
// quoted.
function notNominalEnding(text: string, hit: Range): boolean {
  let last: number | undefined;
  for (const c of text.slice(hit.start, hit.end)) {
    const code = c.codePointAt(0)!;
    if (isHangulSyllable(code)) last = code;
  }
  if (last === undefined) return false;
  const finalConsonant = (last - 0xac00) % 28;
  if (finalConsonant === 16 || finalConsonant === 10) return false; // ㅁ, ㄻ
  if (startsInsideQuotes(text, hit.start)) return false;
  const after = text.codePointAt(hit.end);
  return after === undefined || !kQuoteAfterHit.includes(String.fromCodePoint(after));
}

function exceptionRanges(exceptions: readonly RegExp[], text: string): Range[] {
  const ranges: Range[] = [];
  for (const exception of exceptions) {
    exception.lastIndex = 0;
    for (let match = exception.exec(text); match; match = exception.exec(text)) {
      const end = match.index + match[0].length;
      if (end === match.index) {
        exception.lastIndex = nextCharacter(text, match.index);
      } else {
        ranges.push({ start: match.index, end });
      }
    }
  }
  return ranges;
}

// --- Scanning one rule -------------------------------------------------------------------------

interface ChainedRule {
  compiled: CompiledLintRule;
  order: number;
  severity: LintSeverity;
}

interface Hit extends Range {
  rule: ChainedRule;
}

function passesFilters(chained: ChainedRule, text: string, hit: Range): boolean {
  const { rule, allow } = chained.compiled;
  if (rule.word === true && !wordBoundariesHold(text, hit)) return false;
  if (rule.id === kSchoolNameRuleId && !schoolNameBoundariesHold(text, hit)) return false;
  if (allow.size > 0) {
    const matched = text.slice(hit.start, hit.end);
    if (allow.has(rule.ignoreCase === true ? asciiLower(matched) : matched)) return false;
  }
  return rule.filter !== 'not_nominal_ending' || notNominalEnding(text, hit);
}

function findHits(chained: ChainedRule, text: string, out: Hit[]): void {
  const { rule, expression, exceptions } = chained.compiled;
  let vetoes: Range[] | null = null; // scanned when a hit first needs them
  const vetoed = (hit: Range): boolean => {
    if (exceptions.length === 0) return false;
    vetoes ??= exceptionRanges(exceptions, text);
    return vetoes.some((x) => x.start < hit.end && hit.start < x.end);
  };
  let position = 0;
  while (position <= text.length) {
    expression.lastIndex = position;
    const match = expression.exec(text);
    if (!match) break;
    const wholeEnd = match.index + match[0].length;
    let hit: Range | null = { start: match.index, end: wholeEnd };
    if (rule.group !== undefined) {
      const span = match.indices?.[rule.group];
      hit = span ? { start: span[0], end: span[1] } : null;
    }
    if (
      wholeEnd > match.index &&
      hit !== null &&
      hit.end > hit.start &&
      passesFilters(chained, text, hit) &&
      !vetoed(hit)
    ) {
      out.push({ ...hit, rule: chained });
      position = wholeEnd;
    } else {
      position = nextCharacter(text, match.index);
    }
  }
}

// --- The chain of rules ------------------------------------------------------------------------

function withoutWhitespace(text: string): string {
  return text.replace(/\s+/gu, '');
}

/** "warn" for an error rule whose `subjectsAllowed` has an entry that begins the subject (both
 *  compared without whitespace), else the rule's own severity. */
export function effectiveSeverity(rule: LintRule, subject: string | undefined): LintSeverity {
  if (!rule.subjectsAllowed || subject === undefined) return rule.severity;
  const compactSubject = withoutWhitespace(subject);
  const allowed = rule.subjectsAllowed.some((entry) => {
    const compact = withoutWhitespace(entry);
    return compact !== '' && compactSubject.startsWith(compact);
  });
  return allowed ? 'warn' : rule.severity;
}

// The term rules of recent contexts, by expression text; settings change rarely.
const termRules = new Map<string, CompiledLintRule | null>();
const kTermRuleCapacity = 16;

function termRule(base: LintRule, terms: readonly string[]): CompiledLintRule | null {
  if (terms.length === 0) return null;
  const pattern = terms.map(escapeRegex).join('|');
  const key = `${base.id}\u0000${pattern}`;
  if (termRules.has(key)) return termRules.get(key) ?? null;
  let compiled: CompiledLintRule | null = null;
  try {
    compiled = {
      rule: { ...base, pattern },
      expression: new RegExp(pattern, 'gmu'),
      exceptions: [],
      allow: new Set(),
    };
  } catch {
    compiled = null;
  }
  if (termRules.size >= kTermRuleCapacity) termRules.delete(termRules.keys().next().value!);
  termRules.set(key, compiled);
  return compiled;
}

function chainRules(rules: CompiledLintRuleSet, context: LintContext): ChainedRule[] {
  const all = [...rules.rules];
  for (const added of [termRule(kSchoolNameRule, context.schoolTerms), termRule(kExtraTermRule, context.extraTerms)]) {
    if (added) all.push(added);
  }
  return all.map((compiled, order) => ({
    compiled,
    order,
    severity: effectiveSeverity(compiled.rule, context.subject),
  }));
}

function rank(severity: LintSeverity): number {
  return severity === 'error' ? 0 : 1;
}

function stronger(a: ChainedRule, b: ChainedRule): boolean {
  const diff = rank(a.severity) - rank(b.severity);
  return diff < 0 || (diff === 0 && a.order < b.order);
}

// Every hit that lies inside another, stronger hit goes (compared with all hits, dropped ones
// included): an error beats a warning, and at equal severity the earlier rule wins.
function dropNestedHits(hits: readonly Hit[]): Hit[] {
  return hits.filter(
    (hit) =>
      !hits.some(
        (other) => other !== hit && other.start <= hit.start && other.end >= hit.end && stronger(other.rule, hit.rule),
      ),
  );
}

/** Code point offset of every UTF-16 position of the text. */
function codePointIndex(text: string): (utf16: number) => number {
  if (!/[\uD800-\uDFFF]/.test(text)) return (utf16) => utf16;
  const index = new Array<number>(text.length + 1);
  let count = 0;
  for (let i = 0; i < text.length; i += 1) {
    index[i] = count;
    const code = text.charCodeAt(i);
    const pairStart = code >= 0xd800 && code <= 0xdbff && i + 1 < text.length;
    if (pairStart && text.charCodeAt(i + 1) >= 0xdc00 && text.charCodeAt(i + 1) <= 0xdfff) {
      index[i + 1] = count;
      i += 1;
    }
    count += 1;
  }
  index[text.length] = count;
  return (utf16) => index[utf16]!;
}

function defaultMessage(rule: LintRule, severity: LintSeverity): string {
  return rule.category + (severity === 'error' ? ': 학교생활기록부에 쓸 수 없는 표현입니다.' : ': 고치기를 권합니다.');
}

function toIssue(hit: Hit, text: string, toCodePoints: (utf16: number) => number): LintIssue {
  const { rule } = hit.rule.compiled;
  const issue: LintIssue = {
    ruleId: rule.id,
    category: rule.category,
    severity: hit.rule.severity,
    start: toCodePoints(hit.start),
    end: toCodePoints(hit.end),
    matched: text.slice(hit.start, hit.end),
    message: rule.note ?? defaultMessage(rule, hit.rule.severity),
    source: rule.source,
  };
  if (rule.replacement !== undefined) issue.replacement = rule.replacement;
  return issue;
}

/** The issues of a record text for one section, ordered by start, end, then rule order. Without
 *  a rule set or with an empty text there are none. */
export function lintText(
  text: string,
  sectionKey: string,
  rules: CompiledLintRuleSet | null | undefined,
  context: LintContext,
): LintIssue[] {
  if (!rules || text === '') return [];
  const normalized = normalizeLineEnds(text);
  const hits: Hit[] = [];
  for (const chained of chainRules(rules, context)) {
    const sections = chained.compiled.rule.sections;
    if (sections === undefined || sections.includes(sectionKey)) findHits(chained, normalized, hits);
  }
  if (hits.length === 0) return [];
  hits.sort((a, b) => a.start - b.start || a.end - b.end || a.rule.order - b.rule.order);
  const toCodePoints = codePointIndex(normalized);
  return dropNestedHits(hits).map((hit) => toIssue(hit, normalized, toCodePoints));
}

function utf16Position(text: string, characters: number): number {
  let position = 0;
  for (let n = 0; n < characters && position < text.length; n += 1) {
    position = nextCharacter(text, position);
  }
  return position;
}

/** The editor's positions (UTF-16 units of the normalised text) of a hit given in characters. */
export function editorRange(text: string, start: number, end: number): { start: number; end: number } {
  const normalized = normalizeLineEnds(text);
  return { start: utf16Position(normalized, start), end: utf16Position(normalized, end) };
}
