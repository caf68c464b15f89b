// What the record panel shows, worked out from the store's values: the byte gauge of a text, the
// rows of the class's sections with their group captions, the lint marks of a text as editor
// ranges, and the two lint lines under it. Pure.

import { combinedBudgetText, budgetKey } from './budget';
import { formatNumber } from './format';
import {
  editorRange,
  lintContext,
  lintSubjectOf,
  lintText,
  normalizeLineEnds,
  type CompiledLintRuleSet,
  type LintContext,
  type LintIssue,
} from './lint';
import { neisMeasure, neisTidy } from './neis';
import type { ClassRecord, SectionKey, SettingsRecord } from '../bridge/records';
import type { SectionInfo } from './sections';

export interface Gauge {
  bytes: number;
  limit: number;
  /** "{bytes} / {limit}B" with thousands separators. */
  text: string;
  /** Width of the bar in percent, at most 100. */
  percent: number;
  over: boolean;
}

export function gauge(text: string, limit: number): Gauge {
  const { bytes } = neisMeasure(text);
  return {
    bytes,
    limit,
    text: `${formatNumber(bytes)} / ${formatNumber(limit)}B`,
    percent: limit > 0 ? Math.min(100, Math.round((bytes / limit) * 100)) : 100,
    over: bytes > limit,
  };
}

const kGroupCaptions: Readonly<Record<SectionKey, string>> = {
  behavior: '행동특성 및 종합의견',
  autonomy: '창의적 체험활동상황',
  career: '창의적 체험활동상황',
  club: '창의적 체험활동상황',
  subject_detail: '교과학습발달상황',
};

/** The caption shown above each section, only for the first of its group and only when it says
 *  something the section's label does not. */
export function groupCaptions(
  keys: readonly SectionKey[],
  sections: Readonly<Record<SectionKey, SectionInfo>>,
  subject: string | null,
): Array<string | null> {
  let previous: string | null = null;
  return keys.map((key) => {
    const group = kGroupCaptions[key];
    const first = group !== previous;
    previous = group;
    if (!first || group === sections[key].label) return null;
    return key === 'subject_detail' && subject ? `${group} · ${subject}` : group;
  });
}

/** The subject of a subject class (its name when it has none), else null. */
export function classSubject(cls: Pick<ClassRecord, 'kind' | 'subject' | 'name'> | null): string | null {
  return lintSubjectOf(cls) ?? null;
}

/** The combined two-semester note of a subject section, or null when the subject has no budget
 *  group. */
export function budgetNote(section: SectionInfo, subject: string | null): string | null {
  return budgetKey(section, subject) === null ? null : combinedBudgetText(section.bytes);
}

// --- Lint marks ---------------------------------------------------------------------------------

interface LintSettings {
  profile?: { schoolName?: unknown };
  ai?: { extraScrubTerms?: unknown };
}

/** The lint context of the settings and the open class. */
export function recordLintContext(settings: SettingsRecord | null, cls: ClassRecord | null): LintContext {
  const own: LintSettings = settings ?? {};
  const school = typeof own.profile?.schoolName === 'string' ? own.profile.schoolName : '';
  const extra = Array.isArray(own.ai?.extraScrubTerms)
    ? own.ai.extraScrubTerms.filter((term): term is string => typeof term === 'string')
    : [];
  return lintContext(school, extra, lintSubjectOf(cls));
}

export interface Mark {
  /** UTF-16 positions in the text as the editor holds it (after line-end normalisation). */
  start: number;
  end: number;
  issue: LintIssue;
}

/** The hits of the text as editor ranges, by start, each beginning at or after the end of the
 *  one kept before it. */
export function lintMarks(
  text: string,
  sectionKey: string,
  rules: CompiledLintRuleSet | null,
  context: LintContext,
): Mark[] {
  const issues = lintText(text, sectionKey, rules, context);
  const marks = issues
    .map((issue) => ({ ...editorRange(text, issue.start, issue.end), issue }))
    .sort((a, b) => a.start - b.start);
  const kept: Mark[] = [];
  for (const mark of marks) {
    const last = kept[kept.length - 1];
    if (!last || mark.start >= last.end) kept.push(mark);
  }
  return kept;
}

/** "학생부에 못 쓰는 표현 {n}곳: 「…」(…), …" and "바꾸면 좋은 표현: 「…」(…), …"; each null without
 *  such hits. An expression found by one rule in several places is listed once, with the number
 *  of places: 「토익」(공인어학시험) 3곳. */
export function lintLines(marks: readonly Mark[]): { errors: string | null; warnings: string | null } {
  const list = (severity: 'error' | 'warn') => {
    const places = new Map<string, { label: string; count: number }>();
    for (const mark of marks) {
      if (mark.issue.severity !== severity) continue;
      const key = `${mark.issue.ruleId}\u0000${mark.issue.matched}`;
      const entry = places.get(key);
      if (entry) entry.count += 1;
      else places.set(key, { label: `「${mark.issue.matched}」(${mark.issue.category})`, count: 1 });
    }
    const items = [...places.values()].map(({ label, count }) => (count > 1 ? `${label} ${count}곳` : label));
    const total = [...places.values()].reduce((sum, entry) => sum + entry.count, 0);
    return { items, total };
  };
  const errors = list('error');
  const warnings = list('warn');
  return {
    errors: errors.total > 0 ? `학생부에 못 쓰는 표현 ${errors.total}곳: ${errors.items.join(', ')}` : null,
    warnings: warnings.total > 0 ? `바꾸면 좋은 표현: ${warnings.items.join(', ')}` : null,
  };
}

export interface TextPiece {
  text: string;
  mark?: Mark;
}

/** The text (line ends normalised, as the editor holds it) cut into plain and marked pieces for
 *  the editor's backdrop. */
export function markedPieces(raw: string, marks: readonly Mark[]): TextPiece[] {
  const text = normalizeLineEnds(raw);
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const mark of marks) {
    if (mark.start > at) pieces.push({ text: text.slice(at, mark.start) });
    pieces.push({ text: text.slice(mark.start, mark.end), mark });
    at = mark.end;
  }
  if (at < text.length) pieces.push({ text: text.slice(at) });
  return pieces;
}

// --- Whether a text can go into NEIS -------------------------------------------------------------

export interface NeisFaults {
  /** Bytes past the section's limit, 0 within it. */
  overBy: number;
  /** Hits of error severity (the ones NEIS would have to be refused). */
  errors: number;
}

/** What keeps the text, as it is copied (tidied), from going into NEIS. */
export function neisFaults(
  text: string,
  sectionKey: string,
  limit: number,
  rules: CompiledLintRuleSet | null,
  context: LintContext,
): NeisFaults {
  const tidy = neisTidy(text);
  const { bytes } = neisMeasure(tidy);
  const errors = lintMarks(tidy, sectionKey, rules, context).filter((m) => m.issue.severity === 'error').length;
  return { overBy: Math.max(0, bytes - limit), errors };
}

export const neisReady = (faults: NeisFaults): boolean => faults.overBy === 0 && faults.errors === 0;

/** "나이스 글자 수를 {N}B 넘었고, 고쳐야 할 표현이 {n}개 있어요." and its halves; null when the
 *  text can go in. */
export function neisFaultText(faults: NeisFaults): string | null {
  const over = faults.overBy > 0 ? `나이스 글자 수를 ${formatNumber(faults.overBy)}B 넘었` : null;
  const errors = faults.errors > 0 ? `고쳐야 할 표현이 ${faults.errors}개 있어요.` : null;
  if (over && errors) return `${over}고, ${errors}`;
  if (over) return `${over}어요.`;
  return errors;
}

/** The notice of a NEIS copy: the paste hint when the text can go in, else what is wrong. */
export function neisCopyNotice(short: string, faults: NeisFaults): string {
  const wrong = neisFaultText(faults);
  return wrong ? `${short} 글을 복사했어요. ${wrong}` : `${short} 글을 복사했어요. 나이스에 붙여 넣으세요.`;
}

/** The notice of a class column copy; `unready` names the students whose text cannot go into
 *  NEIS as it is ("3번 다온"), the first three of them. */
export function classColumnNotice(short: string, unready: readonly string[]): string {
  const done = `${short} 반 전체를 복사했어요. 엑셀에 붙여 넣으세요.`;
  if (unready.length === 0) return done;
  const named = unready.slice(0, 3).join(', ');
  const more = unready.length > 3 ? ` 외 ${unready.length - 3}명` : '';
  return `${done} 나이스에 그대로 못 넣는 글: ${named}${more}`;
}
