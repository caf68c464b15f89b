// Whether a provider counts as connected and what the frame's AI status line says.
import { describe, expect, it } from 'vitest';
import type { ProviderStatus } from '../../bridge/records';
import {
  isConnected,
  needsProblemHelp,
  providerState,
  recheckedNotice,
  signedInAccount,
  statusLabel,
} from './providerState';

const problem = { code: 'NETWORK', message: '연결이 끊겼어요.' };
const settingsFor = (defaultProvider?: string) => ({ ai: defaultProvider === undefined ? {} : { defaultProvider } });

describe('provider state and status label', () => {
  const cases: Array<[string, string | undefined, ProviderStatus[], boolean, string]> = [
    ['no default provider means Claude, still checking', undefined, [], false, '연결 확인 중'],
    [
      'a signed-in Claude',
      'claude-cli',
      [{ id: 'claude-cli', installed: true, loggedIn: true }],
      true,
      'Claude 연결됨',
    ],
    [
      'installed but signed out',
      'codex-cli',
      [{ id: 'codex-cli', installed: true, loggedIn: false }],
      false,
      'ChatGPT 연결 필요',
    ],
    [
      'a CLI with a problem',
      'claude-cli',
      [{ id: 'claude-cli', installed: true, loggedIn: true, problem }],
      false,
      'Claude 연결 필요',
    ],
    ['a Gemini key', 'gemini-api', [{ id: 'gemini-api', hasKey: true }], true, '무료 키 연결됨'],
    [
      'Gemini without a key',
      'gemini-api',
      [{ id: 'gemini-api', hasKey: false, installed: true, loggedIn: true }],
      false,
      '무료 키 연결 필요',
    ],
    ['an OpenRouter key', 'openai-compat', [{ id: 'openai-compat', hasKey: true }], true, 'OpenRouter 연결됨'],
    [
      'a key with a problem',
      'openai-compat',
      [{ id: 'openai-compat', hasKey: true, problem }],
      false,
      'OpenRouter 연결 필요',
    ],
    [
      'the clipboard bridge reads its own label, whatever its status',
      'clipboard',
      [{ id: 'clipboard', installed: true, loggedIn: true }],
      true,
      '복사·붙이기',
    ],
    [
      "another provider's status only",
      'codex-cli',
      [{ id: 'claude-cli', installed: true, loggedIn: true }],
      false,
      '연결 확인 중',
    ],
  ];
  it.each(cases)('%s', (_name, provider, providers, ok, label) => {
    const state = providerState(settingsFor(provider), providers);
    expect(state.ok).toBe(ok);
    expect(statusLabel(state)).toBe(label);
  });
});

describe('the problem help', () => {
  it('is left to the connection control for the install and the login of a setup provider', () => {
    const notInstalled = { id: 'claude-cli', problem: { code: 'NOT_INSTALLED', message: '없어요' } };
    expect(needsProblemHelp('claude-cli', notInstalled)).toBe(false);
    expect(needsProblemHelp('claude-cli', { ...notInstalled, problem: { code: 'NOT_LOGGED_IN' } })).toBe(false);
    expect(needsProblemHelp('claude-cli', { ...notInstalled, problem })).toBe(true);
    expect(needsProblemHelp('gemini-api', { id: 'gemini-api', problem: { code: 'NOT_LOGGED_IN' } })).toBe(true);
    expect(needsProblemHelp('gemini-api', { id: 'gemini-api', hasKey: true })).toBe(false);
    expect(isConnected(undefined)).toBe(false);
  });
});

describe('the signed-in account found on this PC', () => {
  const both: ProviderStatus[] = [
    { id: 'claude-cli', installed: true, loggedIn: true },
    { id: 'codex-cli', installed: true, loggedIn: true },
  ];
  it.each([
    ['Claude first', 'gemini-api', both, 'claude-cli'],
    ['Codex first when it is the default', 'codex-cli', both, 'codex-cli'],
    ['the connected one', undefined, [{ ...both[0]!, loggedIn: false }, both[1]!], 'codex-cli'],
    ['none signed in', undefined, [{ id: 'claude-cli', installed: true }], null],
  ] as const)('%s', (_name, provider, providers, found) => {
    expect(signedInAccount(settingsFor(provider), providers)).toBe(found);
  });
});

describe('recheckedNotice', () => {
  const cases: Array<[string, ProviderStatus[], string, boolean]> = [
    ['claude-cli', [{ id: 'claude-cli', installed: true, loggedIn: true }], 'Claude 연결됨', false],
    ['claude-cli', [{ id: 'claude-cli', installed: false, loggedIn: false }], 'Claude 설치 안 됨', true],
    [
      'codex-cli',
      [{ id: 'codex-cli', installed: true, loggedIn: true, problem: { code: 'NOT_LOGGED_IN', message: '로그인' } }],
      'ChatGPT 로그인 안 됨',
      true,
    ],
    ['codex-cli', [{ id: 'codex-cli', installed: true, loggedIn: false }], 'ChatGPT 로그인 안 됨', true],
    ['gemini-api', [{ id: 'gemini-api' }], 'Gemini 키 없음', true],
    [
      'openai-compat',
      [{ id: 'openai-compat', hasKey: true, problem }],
      'OpenRouter 연결 안 됨 (연결이 끊겼어요.)',
      true,
    ],
    ['claude-cli', [], 'Claude 상태를 읽지 못했어요', true],
    ['clipboard', [], '복사·붙이기로 쓰는 중', false],
  ];
  it.each(cases)('%s %j', (provider, list, found, trouble) => {
    expect(recheckedNotice(providerState(settingsFor(provider), list))).toEqual({
      text: `연결을 다시 확인했어요 · ${found}`,
      trouble,
    });
  });
});
