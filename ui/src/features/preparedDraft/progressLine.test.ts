import { describe, expect, it } from 'vitest';
import type { AiProgress } from '../../bridge/commands';
import { nextProgress, progressLine, providerLabel } from './progressLine';

const event = (phase: AiProgress['phase'], elapsedMs: number, fields: Partial<AiProgress> = {}): AiProgress => ({
  requestId: 'r1',
  phase,
  elapsedMs,
  ...fields,
});

describe('the provider label', () => {
  it.each([
    ['claude-cli', undefined, 'Claude'],
    ['codex-cli', undefined, 'ChatGPT'],
    ['gemini-api', undefined, 'Gemini'],
    ['openai-compat', '', 'OpenRouter'],
    ['openai-compat', '  https://openrouter.ai/api/v1/ ', 'OpenRouter'],
    ['openai-compat', 'http://127.0.0.1:5000/v1', '무료 키'],
    ['gemini-api', 'http://127.0.0.1:5000/v1', 'Gemini'],
    [undefined, undefined, 'Claude'],
  ])('%s at %s is %s', (provider, base, label) => {
    expect(providerLabel(provider, base)).toBe(label);
  });
});

describe('the progress line', () => {
  it.each([
    ['before any event', null, '무료 키', '무료 키에 보내는 중'],
    ['starting', event('starting', 0), '무료 키', '무료 키에 보내는 중'],
    ['running, a label without a final consonant', event('running', 2999), '무료 키', '무료 키가 쓰는 중 · 2초'],
    ['running, a label in Latin letters', event('running', 1000), 'Claude', 'Claude가 쓰는 중 · 1초'],
    [
      'running with its own message',
      event('running', 4000, { message: '답을 해석하지 못해 한 번 더 요청하는 중' }),
      'Gemini',
      '답을 해석하지 못해 한 번 더 요청하는 중',
    ],
    ['parsing', event('parsing', 4100), 'Gemini', '답을 읽는 중'],
    ['done, the answer not yet read', event('done', 4200), 'Gemini', '답을 읽는 중'],
  ])('%s', (_name, progress, label, line) => {
    expect(progressLine(progress, label)).toBe(line);
  });

  it('ignores events of other runs, keeps a running tick after parsing, and leaves the end to the answer', () => {
    const parsing = event('parsing', 3000);
    expect(nextProgress(parsing, event('running', 9000, { requestId: 'r2' }), 'r1')).toBe(parsing);
    const tick = event('running', 3100);
    expect(nextProgress(parsing, tick, 'r1')).toBe(tick);
    expect(progressLine(nextProgress(parsing, tick, 'r1'), '무료 키')).toBe('무료 키가 쓰는 중 · 3초');
    expect(nextProgress(tick, event('cancelled', 3200, { message: '취소했습니다.' }), 'r1')).toBe(tick);
    expect(nextProgress(tick, event('failed', 3200, { message: '실패' }), 'r1')).toBe(tick);
  });
});
