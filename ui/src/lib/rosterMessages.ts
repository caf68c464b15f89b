// The sentences the roster paste and the class creation answer with, and the one rule that picks
// the message for a parsed roster that cannot be sent. Pure.

import { rosterProblemsLine, type RosterParse } from './parseRoster';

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
  if (parsed.problems.length > 0) return PROBLEMS_LEAD + rosterProblemsLine(parsed.problems);
  if (parsed.rows.length === 0) return mixed ? NO_ROWS_MIXED : NO_ROWS_HOMEROOM;
  return null;
}
