// Turning a failed command into what the page shows: one text, plus the AI error value when the
// failure was one (so the chat and the sheets can offer the action it names).

export const UNKNOWN_ERROR = '알 수 없는 오류가 났습니다.';

export const AI_ERROR_CODES = [
  'SCOPE_DENIED',
  'DEID_FAILED',
  'REQUEST_EXPIRED',
  'NOT_INSTALLED',
  'NOT_LOGGED_IN',
  'NO_API_KEY',
  'INVALID_API_KEY',
  'RATE_LIMITED',
  'NETWORK',
  'TIMEOUT',
  'CANCELLED',
  'PROCESS_FAILED',
  'CLIPBOARD_EMPTY',
  'CLIPBOARD_IS_PROMPT',
  'MARKER_NOT_FOUND',
  'NONCE_MISMATCH',
  'PARSE_FAILED',
  'INSUFFICIENT_EVIDENCE',
  'UNKNOWN',
] as const;

export type AiErrorCode = (typeof AI_ERROR_CODES)[number];

export interface AiErrorValue {
  code: AiErrorCode;
  message: string;
  retryable?: boolean;
  action?: string | null;
  detail?: string | null;
  [more: string]: unknown;
}

export interface PageError {
  message: string;
  ai?: AiErrorValue;
}

const aiCodes: ReadonlySet<string> = new Set(AI_ERROR_CODES);

export function isAiError(value: unknown): value is AiErrorValue {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.code === 'string' && aiCodes.has(record.code) && typeof record.message === 'string';
}

// First match wins: AI error value, text, script error, any object with a text message.
export function normalizeError(error: unknown): PageError {
  if (isAiError(error)) return { message: error.message, ai: error };
  if (typeof error === 'string') return { message: error || UNKNOWN_ERROR };
  if (error instanceof Error) return { message: error.message || UNKNOWN_ERROR };
  if (typeof error === 'object' && error !== null) {
    const message = (error as Record<string, unknown>).message;
    if (typeof message === 'string') return { message: message || UNKNOWN_ERROR };
  }
  return { message: UNKNOWN_ERROR };
}

// The dispatcher's answer for a command that this build of the core does not have yet; the page
// treats that area as not available and shows nothing for it.
export function isMissingCommand(error: unknown): boolean {
  return typeof error === 'string' && /^Command \S+ not found$/.test(error);
}

// The core's refusal of a save whose record changed since the page read it (the revision check).
export const REVISION_CONFLICT = '다른 곳에서 먼저 수정되었습니다. 화면을 새로 고친 뒤 다시 저장해 주세요.';

export function isRevisionConflict(error: unknown): boolean {
  return normalizeError(error).message === REVISION_CONFLICT;
}
