// The pieces of an AI exchange that do not touch the store: the cleaning of the AI's questions
// and answer, the note a failed exchange leaves, the Korean particles after a name or label, the
// class status answer, and (from the conversations) the visible progress of a job, its trail. Pure.
import { normalizeError } from '../../bridge/errors';
import type { StudentRecord } from '../../bridge/records';
import { particle } from '../../lib/hangul';

export { particle };

export const DONT_KNOW_OPTIONS: readonly string[] = ['잘 모르겠어요', '모르겠어요'];
export const EMPTY_ANSWER = '알겠어요.';
export const STOPPED = '멈췄어요.';
export const AGENT_OFF_REFUSAL = '자료를 직접 읽는 방식을 쓸 수 없어요';
export const GENERAL_NEEDS_AGENT =
  '이 AI로는 일반 대화를 할 수 없어요. 설정에서 Claude·ChatGPT 구독이나 도구를 쓰는 무료 키 모델을 골라 주세요.';
export const ASK_MORE = '교사가 직접 한 말: 조금 더 물어봐 주세요.';

export type DraftMode = 'new' | 'again' | 'edit' | 'shorter';
export const MODE_LABELS: Readonly<Record<DraftMode, string>> = {
  new: '쓰는 중',
  again: '다시 쓰는 중',
  edit: '고치는 중',
  shorter: '줄이는 중',
};

/** How a failed exchange is offered again ("다시 보내기"). */
export interface ChatRetry {
  kind: 'turn' | 'draft' | 'agent' | 'room';
  text: string;
  display?: string;
  sectionKey?: string;
  mode?: DraftMode;
  instruction?: string;
}

export interface CleanQuestion {
  text: string;
  options: string[];
  multi: boolean;
}

/** The AI's questions as the page shows them: the first three with text, their options trimmed,
 *  without the "don't know" options (the page adds its own chip), at most six. */
export function cleanQuestions(questions: unknown): CleanQuestion[] {
  if (!Array.isArray(questions)) return [];
  return questions
    .slice(0, 3)
    .map((q: { text?: unknown; options?: unknown; multi?: unknown } | null) => ({
      text: typeof q?.text === 'string' ? q.text.trim() : '',
      options: (Array.isArray(q?.options) ? q.options : [])
        .filter((o): o is string => typeof o === 'string')
        .map((o) => o.trim())
        .filter((o) => o !== '' && !DONT_KNOW_OPTIONS.includes(o))
        .slice(0, 6),
      multi: q?.multi === true,
    }))
    .filter((q) => q.text !== '');
}

/** The answer text: trimmed, "알겠어요." when there is neither text nor a question. */
export function answerSay(say: unknown, questions: readonly CleanQuestion[]): string {
  const text = typeof say === 'string' ? say.trim() : '';
  return text === '' && questions.length === 0 ? EMPTY_ANSWER : text;
}

export const isCancelled = (error: unknown) => normalizeError(error).ai?.code === 'CANCELLED';

/** The note a failed exchange leaves: "멈췄어요." when stopped, else the error with its retry. */
export function failureNote(error: unknown, retry: ChatRetry): { text: string; retry?: ChatRetry } {
  if (isCancelled(error)) return { text: STOPPED };
  return { text: normalizeError(error).message, retry };
}

export const STATUS_PREFIX = '(지금 AI로는 반 전체 대화방의 도구를 쓸 수 없어요) ';

/** The class status answer for the room without agent tools. */
export function classStatusText(
  short: string,
  readiness: { has: readonly StudentRecord[]; ready: readonly StudentRecord[]; need: readonly StudentRecord[] },
): string {
  const names = (list: readonly StudentRecord[]) => (list.length > 0 ? list.map((s) => s.name).join(', ') : '없음');
  return (
    `${STATUS_PREFIX}반 전체 대화방은 AI가 자료를 읽고 칸에 써 넣는 도구를 써야 움직여요. 지금 반 상황만 정리해 드릴게요.\n` +
    `- ${short} 글이 있는 학생: ${names(readiness.has)}\n` +
    `- 바로 쓸 수 있는 학생: ${names(readiness.ready)}\n` +
    `- 기록이 하나도 없는 학생 ${readiness.need.length}명: ${names(readiness.need)}\n` +
    '위의 「반 전체 초안 한 번에」로 기록이 있는 학생 글을 차례로 쓸 수 있어요.'
  );
}

export {
  LATE_MS,
  PHRASES,
  WAIT_MS,
  advanceTrail,
  footerSteps,
  isQuiet,
  newTrail,
  shownStep,
  waitingPhrase,
  waitingView,
  type ChatProgress,
  type Trail,
  type TrailLine,
  type Waiting,
} from '../conversations';
