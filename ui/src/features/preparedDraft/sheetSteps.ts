// Where the draft sheet stands after each answer of the core: the step it shows, the sentence it
// shows with it and the buttons it offers. Failures are the AI error value; which of them keep
// the request (paste again, copy again, send again) and which end it (prepare again) follows the
// core's codes, `retryable` and `action`. Pure.
import type { AiRunResult, PreparedRequest } from '../../bridge/commands';
import { normalizeError, type AiErrorValue } from '../../bridge/errors';

export type SheetButton =
  | 'copyAndOpen'
  | 'copyOnly'
  | 'paste'
  | 'copyAgain'
  | 'send'
  | 'stop'
  | 'pasteAgain'
  | 'withoutMarkers'
  | 'sendAgain'
  | 'prepareAgain'
  | 'another'
  | 'close';

export const BUTTON_LABELS: Readonly<Record<SheetButton, string>> = {
  copyAndOpen: '복사하고 AI 사이트 열기',
  copyOnly: '복사만 하기',
  paste: '답 붙여 넣기',
  copyAgain: '다시 복사',
  send: '보내기',
  stop: '멈추기',
  pasteAgain: '다시 붙여 넣기',
  withoutMarkers: '표식 없이 전체 붙이기',
  sendAgain: '다시 보내기',
  prepareAgain: '다시 준비',
  another: '다른 초안 받기',
  close: '닫기',
};

/** preparing: the request is being made; preview: made, not sent; paste: copied, waiting for the
 *  answer; running: a one-shot run goes; results: candidates (possibly none); raw: an answer
 *  whose JSON could not be read; failed: nothing more to do with this request. */
export type SheetStepName = 'preparing' | 'preview' | 'paste' | 'running' | 'results' | 'raw' | 'failed';

export interface SheetStep {
  step: SheetStepName;
  /** The sentence shown with the step (an error's own message, or "멈췄어요."). */
  message: string | null;
  tone: 'error' | 'info';
  buttons: SheetButton[];
}

export type RequestMode = PreparedRequest['mode'];

export type SheetOutcome =
  | { command: 'prepare'; prepared: PreparedRequest }
  | { command: 'send' | 'paste' | 'run'; mode: RequestMode; result?: AiRunResult }
  | { command: 'prepare' | 'send' | 'paste' | 'run'; mode?: RequestMode; error: unknown };

export const STOPPED = '멈췄어요.';
export const JSON_PARSE_FAILED = 'JSON_PARSE_FAILED';
const PASTE_AGAIN_CODES: ReadonlySet<string> = new Set([
  'CLIPBOARD_EMPTY',
  'CLIPBOARD_IS_PROMPT',
  'NONCE_MISMATCH',
  'PARSE_FAILED',
]);

const step = (name: SheetStepName, buttons: SheetButton[], message: string | null = null): SheetStep => ({
  step: name,
  message,
  tone: 'error',
  buttons,
});

/** The step before anything was sent, by the request's road. */
export function previewStep(mode: RequestMode, message: string | null = null): SheetStep {
  return mode === 'roundtrip'
    ? step('preview', ['copyAndOpen', 'copyOnly', 'close'], message)
    : step('preview', ['send', 'close'], message);
}

export const PREPARING: SheetStep = step('preparing', ['close']);
export const RUNNING: SheetStep = step('running', ['stop', 'close']);
export const COPIED: SheetStep = step('paste', ['paste', 'copyAgain', 'close']);

function resultStep(mode: RequestMode, result: AiRunResult): SheetStep {
  const unreadable = result.warnings?.find((warning) => warning.code === JSON_PARSE_FAILED);
  if (unreadable) {
    // A paste keeps the request, so the teacher copies the answer again; a run has removed it.
    return step('raw', mode === 'roundtrip' ? ['pasteAgain', 'close'] : ['prepareAgain', 'close'], unreadable.message);
  }
  return step('results', ['another', 'close']);
}

function failureStep(command: SheetOutcome['command'], mode: RequestMode, error: unknown): SheetStep {
  const { message, ai } = normalizeError(error);
  if (ai?.code === 'REQUEST_EXPIRED') return step('failed', ['prepareAgain', 'close'], message);
  if (command === 'send') return sendFailure(mode, message, ai);
  if (command === 'paste') return pasteFailure(message, ai);
  if (command === 'run') return runFailure(mode, message, ai);
  return step('failed', ['close'], message);
}

function sendFailure(mode: RequestMode, message: string, ai: AiErrorValue | undefined): SheetStep {
  // The clipboard was busy: nothing was copied, so the teacher copies again.
  if (ai?.code === 'UNKNOWN' && ai.retryable === true) return step('preview', ['copyAgain', 'close'], message);
  // The site did not open, but the prompt is on the clipboard: the teacher goes on by hand.
  if (ai?.code === 'UNKNOWN' && ai.retryable === false && !ai.action && mode === 'roundtrip' && copiedAnyway(ai)) {
    return { ...COPIED, message };
  }
  return step('failed', ['close'], message);
}

// The one send failure that comes after the copy.
const SITE_NOT_OPENED = '프롬프트는 복사했지만 사이트를 열지 못했습니다. 브라우저에서 직접 열어 붙여 넣으세요.';
const copiedAnyway = (ai: AiErrorValue) => ai.message === SITE_NOT_OPENED;

function pasteFailure(message: string, ai: AiErrorValue | undefined): SheetStep {
  if (ai?.code === 'MARKER_NOT_FOUND') return step('paste', ['withoutMarkers', 'pasteAgain', 'close'], message);
  if (ai && PASTE_AGAIN_CODES.has(ai.code)) return step('paste', ['pasteAgain', 'copyAgain', 'close'], message);
  if (ai?.retryable === true) return step('paste', ['pasteAgain', 'close'], message);
  return step('failed', ['close'], message);
}

function runFailure(mode: RequestMode, message: string, ai: AiErrorValue | undefined): SheetStep {
  // A stop is what the teacher asked for, not a failure; the request can be sent again.
  if (ai?.code === 'CANCELLED') return { ...previewStep(mode, STOPPED), tone: 'info' };
  if (ai?.retryable === true) return step('preview', ['sendAgain', 'close'], message);
  return step('failed', ['close'], message);
}

/** The step after an answer (or failure) of one of the sheet's commands. */
export function stepAfter(outcome: SheetOutcome): SheetStep {
  if ('error' in outcome) return failureStep(outcome.command, outcome.mode ?? 'roundtrip', outcome.error);
  if (outcome.command === 'prepare') return previewStep(outcome.prepared.mode);
  if (outcome.command === 'send') return COPIED;
  return outcome.result ? resultStep(outcome.mode, outcome.result) : step('failed', ['close']);
}
