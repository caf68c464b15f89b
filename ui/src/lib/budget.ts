// The combined-semester budget of a subject section: subjects taught over two semesters
// (공통국어1 and 공통국어2) share one key, and so one length budget, in the section's budget group.
// Pure functions.

import { formatNumber } from './format';

/** The budget group a section carries from the section list; `key` holds "{subject}". */
export interface BudgetGroup {
  key: string;
  subjects: readonly string[];
  note?: string;
}

export interface BudgetedSection {
  budget?: BudgetGroup | null;
}

const kSemesterMarks = ['1', '2', 'Ⅰ', 'Ⅱ'];

function withoutWhitespace(text: string): string {
  return text.replace(/\s+/gu, '');
}

/** The budget-group key of the section for the subject, or null when the subject has none. */
export function budgetKey(
  section: BudgetedSection | null | undefined,
  subject: string | null | undefined,
): string | null {
  const group = section?.budget;
  if (!group || typeof subject !== 'string') return null;
  let rest = withoutWhitespace(subject);
  const mark = kSemesterMarks.find((m) => rest.endsWith(m));
  if (mark) rest = rest.slice(0, -mark.length);
  if (rest === '') return null;
  if (!group.subjects.some((s) => withoutWhitespace(s) === rest)) return null;
  return group.key.split('{subject}').join(rest);
}

/** The note under a subject section whose subject shares a two-semester budget: the section's
 *  byte limit as characters (a third, rounded) and as grouped bytes. */
export function combinedBudgetText(limitBytes: number): string {
  return `1·2학기 합쳐 ${Math.round(limitBytes / 3)}자(${formatNumber(limitBytes)}B)`;
}
