// The batch drafting's plan and texts: who is written (the ready students, then with overwrite
// those who already have text), the call estimate, the rule for a second try, and the lines of
// the batch sheet. Pure.
import type { StudentRecord } from '../../bridge/records';
import type { Readiness } from './readiness';

/** Failures that stop a drafting loop at once: the connection, the login, the key or the rate. */
export const STOPPING_CODES: readonly string[] = [
  'RATE_LIMITED',
  'NOT_INSTALLED',
  'NOT_LOGGED_IN',
  'NO_API_KEY',
  'INVALID_API_KEY',
];

export const JOB_RUNNING = '반 전체 대화방에서 초안을 쓰는 중이에요. 끝난 뒤에 다시 눌러 주세요.';
export const READY_NOTE = '기록이 하나라도 있으면 써요. 기록이 적어 짧아진 글은 까닭과 보강 질문이 함께 나와요.';
export const NEED_NOTE = '기록이 하나도 없어 이번에는 건너뜁니다. 끝나면 목록으로 남아요.';
export const OVERWRITE_LABEL = '다시 쓰기 (이전 글은 남아요)';
export const GOES_ON = '창을 닫아도 계속 씁니다. 「반 전체 초안 한 번에」를 다시 누르면 진행 상황이 보여요.';

/** The students to write, in order: the ready ones, then (overwriting) those with text. */
export function batchList(readiness: Readiness, overwrite: boolean): string[] {
  return [...readiness.ready, ...(overwrite ? readiness.has : [])].map((s) => s.id);
}

export function batchEstimate(n: number): string {
  return `${n}명 × 1영역 = AI 호출 약 ${n}~${Math.ceil(n * 1.5)}번 (연결한 계정의 사용량). 한 명씩 차례로 쓰고, 앞 학생 글과 문장이 겹치지 않게 합니다.`;
}

/** The names of a group, "없음" for an empty one. */
export const groupNames = (students: readonly StudentRecord[]) =>
  students.length === 0 ? '없음' : students.map((s) => s.name).join(', ');

export interface Outcome {
  ok: boolean;
  code?: string;
  message?: string;
  retryable?: boolean;
}

export const isStopping = (outcome: Outcome) => !outcome.ok && STOPPING_CODES.includes(outcome.code ?? '');

/** A failed student is tried once more only for a retryable failure that is neither a stop by
 *  the teacher nor one of the stopping codes, and only while no stop was asked for. */
export function shouldRetry(outcome: Outcome, stopRequested: boolean): boolean {
  return (
    !outcome.ok && outcome.retryable === true && outcome.code !== 'CANCELLED' && !isStopping(outcome) && !stopRequested
  );
}

export interface ProgressView {
  done: number;
  total: number;
  current: string | null;
  failed: string[];
  halt: string | null;
}

/** The progress line: "{done} / {total}" and, while someone is written, " · {name} 쓰는 중". */
export function progressLine(view: ProgressView): string {
  return `${view.done} / ${view.total}${view.current ? ` · ${view.current} 쓰는 중` : ''}`;
}

/** The bar's share, full for an empty list. */
export const progressShare = (done: number, total: number) => (total === 0 ? 1 : Math.min(1, done / total));

export function failedLine(view: ProgressView): string | null {
  if (view.failed.length === 0) return null;
  return `못 쓴 학생: ${view.failed.join(', ')}${view.halt ? ` · ${view.halt}` : ''}`;
}

export function endLine(stopped: boolean, done: number): string {
  return `${stopped ? '멈췄어요. ' : '끝났어요. '}${done}명의 글을 썼어요.`;
}

export const endNotice = (short: string, done: number) => `반 전체 ${short} 초안: ${done}명 썼어요.`;
