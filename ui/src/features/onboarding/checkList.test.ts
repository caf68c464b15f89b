// The connect step's check lists: the steps of each provider, the signed-in line, and the states
// shown while a check runs and while the finished steps are revealed.
import { describe, expect, it } from 'vitest';
import type { ProviderStatus } from '../../bridge/records';
import { checkSteps, leadingDone, revealedAt, shownStates, signedInLine, type StepState } from './checkList';

describe('the steps of each provider', () => {
  const states = (provider: string, status?: ProviderStatus) => checkSteps(provider, status).map((s) => s.state);
  it.each([
    ['OpenRouter without a key', 'openai-compat', { id: 'openai-compat' }, ['need', 'wait']],
    ['OpenRouter keyed and connected', 'openai-compat', { id: 'openai-compat', hasKey: true }, ['done', 'done']],
    [
      'OpenRouter keyed with a problem',
      'openai-compat',
      { id: 'openai-compat', hasKey: true, problem: { message: '키가 틀렸어요.' } },
      ['done', 'need'],
    ],
    ['Gemini without a key', 'gemini-api', { id: 'gemini-api' }, ['need', 'need', 'wait']],
    ['Claude not installed', 'claude-cli', { id: 'claude-cli' }, ['need', 'wait', 'wait']],
    ['Claude installed only', 'claude-cli', { id: 'claude-cli', installed: true }, ['done', 'need', 'wait']],
    ['Codex signed in', 'codex-cli', { id: 'codex-cli', installed: true, loggedIn: true }, ['done', 'done', 'done']],
  ] as const)('%s', (_name, provider, status, expected) => {
    expect(states(provider, status)).toEqual(expected);
  });

  it('details say what is there and what to do', () => {
    const missing = checkSteps('codex-cli', undefined);
    expect(missing.map((s) => s.title)).toEqual(['ChatGPT(Codex) 준비', '로그인', '연결 확인']);
    expect(missing[0]!.detail).toBe('이 PC에 ChatGPT(Codex)가 아직 없어요. 「연결」을 누르면 준비해요.');
    const problem = { code: 'NOT_LOGGED_IN', message: '로그인이 필요해요.' };
    const installed = checkSteps('claude-cli', { id: 'claude-cli', installed: true, version: '2.1.0', problem });
    expect(installed.map((s) => s.detail)).toEqual(['이 PC에 있어요 · 2.1.0', '로그인이 필요해요.', '']);
    const gemini = checkSteps('gemini-api', { id: 'gemini-api' });
    expect(gemini.map((s) => s.extra)).toEqual(['key-page', 'key-input', undefined]);
    expect(checkSteps('gemini-api', { id: 'gemini-api', hasKey: true })[1]!.detail).toBe(
      '키를 연결했어요 · Gemini 무료',
    );
  });
});

describe('the signed-in line', () => {
  it.each([
    ['Codex without a plan', 'codex-cli', { id: 'codex-cli' }, '로그인됨 · 요금제는 처음 쓸 때 확인돼요', false],
    [
      'Codex with plan and account',
      'codex-cli',
      { id: 'codex-cli', plan: 'plus', account: 'a@b.kr' },
      '로그인했어요 · ChatGPT Plus · a@b.kr',
      false,
    ],
    [
      'a free Claude account',
      'claude-cli',
      { id: 'claude-cli', plan: 'free', free: true },
      '로그인했어요 · Claude Free',
      true,
    ],
    ['Claude with nothing known', 'claude-cli', { id: 'claude-cli' }, '로그인했어요', false],
  ] as const)('%s', (_name, provider, status, text, free) => {
    expect(signedInLine(provider, status)).toEqual({ text, free });
  });
});

describe('the reveal of the states', () => {
  const allDone: StepState[] = ['done', 'done', 'done'];
  const shownAt = (states: StepState[], elapsed: number, reduced = false) =>
    shownStates(states, false, revealedAt(elapsed, leadingDone(states), reduced));

  it('runs the first step and waits the others while the check runs', () => {
    expect(shownStates(allDone, true, 3)).toEqual(['run', 'wait', 'wait']);
    expect(shownStates(['need', 'done'], true, 0)).toEqual(['run', 'wait']);
  });

  it.each([
    [0, ['run', 'wait', 'wait']],
    [399, ['run', 'wait', 'wait']],
    [400, ['done', 'run', 'wait']],
    [800, ['done', 'done', 'run']],
    [1200, ['done', 'done', 'done']],
    [5000, ['done', 'done', 'done']],
  ] as const)('all done, %s ms after the check: %o', (elapsed, expected) => {
    expect(shownAt(allDone, elapsed)).toEqual(expected);
  });

  it.each([
    [0, ['run', 'wait', 'wait', 'need']],
    [400, ['done', 'need', 'wait', 'need']],
  ] as const)('the steps up to the first not-done one wait, %s ms in', (elapsed, expected) => {
    // The third step is done but follows one that is not: it never shows done; the last keeps
    // its own state.
    expect(shownAt(['done', 'need', 'done', 'need'], elapsed)).toEqual(expected);
  });

  it('shows everything at once under reduced motion, and nothing to reveal shows own states', () => {
    expect(shownAt(allDone, 0, true)).toEqual(allDone);
    expect(shownAt(['need', 'wait'], 0)).toEqual(['need', 'wait']);
  });
});
