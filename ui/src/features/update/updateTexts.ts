// The texts of update checks: the particle after a version number and the notice that tells
// what update_check found. Pure functions.

export const UPDATE_BLOCKED = 'AI 작업이 끝나면 업데이트할 수 있어요';

/** What update_check answers (the fields the page reads). */
export interface UpdateCheck {
  current?: string;
  latest?: string;
  available?: boolean;
  ready?: boolean;
  problem?: string;
  notes?: string;
  [more: string]: unknown;
}

// A version read aloud ends in the name of its last digit: 2 (이), 4 (사), 5 (오) and 9 (구)
// end in a vowel, every other ending in a consonant.
const VOWEL_ENDINGS = new Set(['2', '4', '5', '9']);

/** The version followed by its subject particle (이/가) or object particle (을/를). */
export function withParticle(version: string, kind: 'subject' | 'object'): string {
  const vowel = VOWEL_ENDINGS.has(version.slice(-1));
  if (kind === 'subject') return `${version}${vowel ? '가' : '이'}`;
  return `${version}${vowel ? '를' : '을'}`;
}

/** The notice after a check: a ready update, one being fetched, the problem, or up to date. */
export function checkNotice(check: UpdateCheck): string {
  const latest = check.latest ?? '';
  if (check.ready === true) return `새 버전 ${withParticle(latest, 'subject')} 준비됐어요. 위의 단추로 업데이트하세요.`;
  if (check.available === true)
    return `새 버전 ${withParticle(latest, 'object')} 받고 있어요. 다 받으면 위에 알려 드려요.`;
  if (typeof check.problem === 'string' && check.problem !== '') return check.problem;
  return `지금 버전(${check.current ?? ''})이 최신이에요.`;
}
