// The sentences the roster paste and the class creation answer with, and the one rule that picks
// the message for a parsed roster that cannot be sent. Pure.

import type { RosterParse, RosterProblem } from './parseRoster';

export const ROSTER_AI_BUSY = 'AI가 일하는 동안에는 명단을 바꿀 수 없어요';
export const ROSTER_EDIT_AI_BUSY = 'AI가 일하는 동안에는 명단을 바꿀 수 없어요.';
export const GRADE_QUESTION = '학년 없이 반, 번호, 이름만 붙인 줄이 있어요. 아래에서 그 학생들의 학년을 골라 주세요.';
export const PROBLEMS_LEAD = '명단에서 읽지 못한 줄이 있어요. 고친 뒤 다시 눌러 주세요. ';
export const NO_ROWS_MIXED =
  '반·번호·이름을 찾지 못했어요. 학년, 반, 번호, 이름 네 칸(또는 반, 번호, 이름 세 칸)으로 붙여 넣어 주세요.';
export const NO_ROWS_HOMEROOM = '번호와 이름을 찾지 못했어요. 번호, 이름 두 칸으로 붙여 넣어 주세요.';
export const ALL_CLASH = '명단의 모든 줄이 이미 있는 학생과 이름이 달라요. 명단을 확인해 주세요.';

/** Why a parsed roster cannot be sent, or null when its rows may go to the core. */
export function parsedRosterMessage(
  parsed: RosterParse,
  mixed: boolean,
  pickedGrade: number | undefined,
): string | null {
  if (mixed && parsed.gradeMissing > 0 && pickedGrade === undefined) return GRADE_QUESTION;
  if (parsed.problems.length > 0) return PROBLEMS_LEAD + quotedProblems(parsed.problems).join(' / ');
  if (parsed.rows.length === 0) return mixed ? NO_ROWS_MIXED : NO_ROWS_HOMEROOM;
  return null;
}

/** Each line that could not be read, quoted as the teacher pasted it, so it can be found. */
export function quotedProblems(problems: readonly RosterProblem[]): string[] {
  return problems.map((p) => `${p.line}번째 줄 「${p.raw.replace(/\s+/g, ' ').trim()}」: ${p.message}`);
}

export interface RosterPreview {
  /** How many students the paste gives. */
  read: string;
  /** The lines left out, quoted. */
  unread: string[];
  /** The names more than one student has, when there are any. */
  sameNames: string | null;
}

/** What the class step shows under a pasted roster before the class is made. */
export function rosterPreview(parsed: RosterParse): RosterPreview {
  const counts = new Map<string, number>();
  for (const row of parsed.rows) counts.set(row.name, (counts.get(row.name) ?? 0) + 1);
  const twice = [...counts].filter(([, n]) => n > 1).map(([name, n]) => `${name} ${n}명`);
  return {
    read: `학생 ${parsed.rows.length}명을 읽었어요.`,
    unread: quotedProblems(parsed.problems),
    sameNames: twice.length > 0 ? `이름이 같은 학생이 있어요: ${twice.join(', ')} (번호로 구별해요)` : null,
  };
}
