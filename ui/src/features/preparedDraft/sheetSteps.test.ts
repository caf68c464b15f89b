import { describe, expect, it } from 'vitest';
import type { AiRunResult, PreparedRequest } from '../../bridge/commands';
import { stepAfter, type SheetOutcome, type SheetStep } from './sheetSteps';

const ai = (code: string, message: string, retryable: boolean, action?: string) => ({
  code,
  message,
  retryable,
  ...(action ? { action } : {}),
});
const EXPIRED = '요청이 만료되었거나 이미 끝났습니다. 다시 준비해 주세요.';
const CHANGED = '준비한 뒤 명단이나 프로그램이 바뀌어 이 요청을 그대로 보낼 수 없습니다. 다시 준비해 주세요.';
const CLIPBOARD = '클립보드를 쓸 수 없습니다. 다른 프로그램이 클립보드를 잡고 있으면 닫고 다시 시도하세요.';
const NOT_OPENED = '프롬프트는 복사했지만 사이트를 열지 못했습니다. 브라우저에서 직접 열어 붙여 넣으세요.';
const MARKERS =
  '답변에서 표식(<<<MRD:BEGIN…>>>)을 찾지 못했습니다. AI 답변 전체를 복사했는지 확인하거나 「표식 없이 전체 붙이기」를 고르세요.';

const prepared = (mode: PreparedRequest['mode']): PreparedRequest => ({
  requestId: 'r1',
  providerId: mode === 'sync' ? 'openai-compat' : 'clipboard',
  mode,
  nonce: 'n1',
  scrubbedPreview: '학생A',
  replacements: [],
  warnings: [],
});
const result = (fields: Partial<AiRunResult>): AiRunResult => ({
  requestId: 'r1',
  text: '{}',
  warnings: [],
  durationMs: 5,
  providerId: 'clipboard',
  ...fields,
});
const candidate = {
  focus: 'f',
  skeleton: 's1',
  sentences: [{ text: '김가람은 성실함.', evidence: ['E1'] }],
  insufficient: false,
};
const unreadable = result({ warnings: [{ code: 'JSON_PARSE_FAILED', message: 'JSON을 읽지 못했어요.' }] });

type Row = [string, SheetOutcome, Partial<SheetStep>];
const rows: Row[] = [
  [
    'prepared for the clipboard',
    { command: 'prepare', prepared: prepared('roundtrip') },
    { step: 'preview', message: null, buttons: ['copyAndOpen', 'copyOnly', 'close'] },
  ],
  [
    'prepared for a run',
    { command: 'prepare', prepared: prepared('sync') },
    { step: 'preview', buttons: ['send', 'close'] },
  ],
  [
    'prepare refused by the scope',
    { command: 'prepare', error: ai('SCOPE_DENIED', 'AI 도움이 꺼져 있습니다.', false) },
    { step: 'failed', message: 'AI 도움이 꺼져 있습니다.', buttons: ['close'] },
  ],
  [
    'prepare without evidence',
    { command: 'prepare', error: ai('INSUFFICIENT_EVIDENCE', '기록이 모자랍니다.', false) },
    { step: 'failed', message: '기록이 모자랍니다.', buttons: ['close'] },
  ],
  [
    'prepare with an argument sentence',
    { command: 'prepare', error: 'input 인자를 읽지 못했습니다.' },
    { step: 'failed', message: 'input 인자를 읽지 못했습니다.', buttons: ['close'] },
  ],
  [
    'copied',
    { command: 'send', mode: 'roundtrip' },
    { step: 'paste', message: null, buttons: ['paste', 'copyAgain', 'close'] },
  ],
  [
    'send of an expired request',
    { command: 'send', mode: 'roundtrip', error: ai('REQUEST_EXPIRED', EXPIRED, false, 'retry') },
    { step: 'failed', message: EXPIRED, buttons: ['prepareAgain', 'close'] },
  ],
  [
    'send after the roster changed',
    { command: 'send', mode: 'roundtrip', error: ai('REQUEST_EXPIRED', CHANGED, false, 'retry') },
    { step: 'failed', message: CHANGED, buttons: ['prepareAgain', 'close'] },
  ],
  [
    'send with a busy clipboard',
    { command: 'send', mode: 'roundtrip', error: ai('UNKNOWN', CLIPBOARD, true, 'retry') },
    { step: 'preview', message: CLIPBOARD, buttons: ['copyAgain', 'close'] },
  ],
  [
    'copied but the site did not open',
    { command: 'send', mode: 'roundtrip', error: ai('UNKNOWN', NOT_OPENED, false) },
    { step: 'paste', message: NOT_OPENED, buttons: ['paste', 'copyAgain', 'close'] },
  ],
  [
    'send of a request of the other road',
    { command: 'send', mode: 'roundtrip', error: ai('UNKNOWN', '이 요청은 복사·붙이기 방식이 아닙니다.', false) },
    { step: 'failed', buttons: ['close'] },
  ],
  [
    'paste of an empty clipboard',
    {
      command: 'paste',
      mode: 'roundtrip',
      error: ai('CLIPBOARD_EMPTY', '클립보드가 비어 있습니다.', true, 'paste_again'),
    },
    { step: 'paste', message: '클립보드가 비어 있습니다.', buttons: ['pasteAgain', 'copyAgain', 'close'] },
  ],
  [
    'paste of the prompt itself',
    {
      command: 'paste',
      mode: 'roundtrip',
      error: ai('CLIPBOARD_IS_PROMPT', '아직 프롬프트입니다.', true, 'paste_again'),
    },
    { step: 'paste', buttons: ['pasteAgain', 'copyAgain', 'close'] },
  ],
  [
    'paste of another request',
    {
      command: 'paste',
      mode: 'roundtrip',
      error: ai('NONCE_MISMATCH', '다른 요청의 답변입니다.', true, 'paste_again'),
    },
    { step: 'paste', buttons: ['pasteAgain', 'copyAgain', 'close'] },
  ],
  [
    'paste of an empty body',
    { command: 'paste', mode: 'roundtrip', error: ai('PARSE_FAILED', '답변 본문이 비어 있습니다.', true, 'retry') },
    { step: 'paste', buttons: ['pasteAgain', 'copyAgain', 'close'] },
  ],
  [
    'paste without markers',
    { command: 'paste', mode: 'roundtrip', error: ai('MARKER_NOT_FOUND', MARKERS, true, 'paste_again') },
    { step: 'paste', message: MARKERS, buttons: ['withoutMarkers', 'pasteAgain', 'close'] },
  ],
  [
    'paste of an expired request',
    { command: 'paste', mode: 'roundtrip', error: ai('REQUEST_EXPIRED', EXPIRED, false, 'retry') },
    { step: 'failed', buttons: ['prepareAgain', 'close'] },
  ],
  [
    'paste with an unreadable clipboard',
    { command: 'paste', mode: 'roundtrip', error: ai('UNKNOWN', CLIPBOARD, true, 'retry') },
    { step: 'paste', buttons: ['pasteAgain', 'close'] },
  ],
  [
    'pasted candidates',
    { command: 'paste', mode: 'roundtrip', result: result({ candidates: [candidate] }) },
    { step: 'results', message: null, buttons: ['another', 'close'] },
  ],
  [
    'pasted JSON with no candidates',
    { command: 'paste', mode: 'roundtrip', result: result({ candidates: [] }) },
    { step: 'results', buttons: ['another', 'close'] },
  ],
  [
    'pasted JSON that cannot be read keeps the request',
    { command: 'paste', mode: 'roundtrip', result: unreadable },
    { step: 'raw', message: 'JSON을 읽지 못했어요.', buttons: ['pasteAgain', 'close'] },
  ],
  [
    'run answered',
    { command: 'run', mode: 'sync', result: result({ candidates: [candidate] }) },
    { step: 'results', buttons: ['another', 'close'] },
  ],
  [
    'run whose JSON cannot be read has lost its request',
    { command: 'run', mode: 'sync', result: unreadable },
    { step: 'raw', buttons: ['prepareAgain', 'close'] },
  ],
  [
    'run stopped',
    { command: 'run', mode: 'sync', error: ai('CANCELLED', '요청을 취소했습니다.', false) },
    { step: 'preview', message: '멈췄어요.', tone: 'info', buttons: ['send', 'close'] },
  ],
  [
    'run timed out',
    { command: 'run', mode: 'sync', error: ai('TIMEOUT', '시간이 지났습니다.', true, 'retry') },
    { step: 'preview', message: '시간이 지났습니다.', tone: 'error', buttons: ['sendAgain', 'close'] },
  ],
  [
    'run without a key',
    { command: 'run', mode: 'sync', error: ai('NO_API_KEY', '키가 없습니다.', false, 'enter_key') },
    { step: 'failed', message: '키가 없습니다.', buttons: ['close'] },
  ],
  [
    'run of an expired request',
    { command: 'run', mode: 'sync', error: ai('REQUEST_EXPIRED', EXPIRED, false, 'retry') },
    { step: 'failed', buttons: ['prepareAgain', 'close'] },
  ],
];

describe('the sheet after each answer', () => {
  it.each(rows)('%s', (_name, outcome, expected) => {
    expect(stepAfter(outcome)).toMatchObject({ tone: 'error', ...expected });
  });
});
