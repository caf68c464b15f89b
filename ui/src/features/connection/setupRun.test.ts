// A setup run as the connection control shows it, from "ai:setup" payloads.
import { describe, expect, it } from 'vitest';
import type { SetupRun } from '../../bridge/records';
import { installerPercent, isActive, otherWays, progressSteps, readSetupEvent, requestText } from './setupRun';

const run = (fields: Partial<SetupRun> & Pick<SetupRun, 'provider' | 'stage'>): SetupRun => ({
  message: '진행 중',
  ...fields,
});
const shown = (r: SetupRun) => progressSteps(r).map((s) => `${s.label}: ${s.text}`);

describe('the progress list', () => {
  it.each([
    [
      run({ provider: 'claude-cli', stage: 'installing' }),
      ['Claude 준비 중…: 진행 중', '로그인 창을 열었어요: 대기', '연결됐어요: 대기'],
    ],
    [
      run({ provider: 'codex-cli', stage: 'loginOpened' }),
      ['ChatGPT(Codex) 준비 중…: ✓', '로그인 창을 열었어요: 진행 중', '연결됐어요: 대기'],
    ],
    [
      run({ provider: 'codex-cli', stage: 'deviceCode' }),
      ['ChatGPT(Codex) 준비 중…: ✓', '로그인 창을 열었어요: 진행 중', '연결됐어요: 대기'],
    ],
    [
      run({ provider: 'openai-compat', stage: 'loginOpened' }),
      ['브라우저에서 OpenRouter 로그인: 진행 중', '연결됐어요: 대기'],
    ],
  ])('%o', (r, lines) => {
    expect(shown(r)).toEqual(lines);
  });

  it('is active only while the run goes on', () => {
    const stages = ['checking', 'installing', 'loginOpened', 'needCode', 'deviceCode', 'cancelled', 'done', 'failed'];
    expect(stages.filter((stage) => isActive(run({ provider: 'claude-cli', stage } as SetupRun)))).toEqual(
      stages.slice(0, 5),
    );
    expect(isActive(undefined)).toBe(false);
  });
});

describe("the installer's percent", () => {
  it.each([
    [37.6, 38],
    [130, 100],
    [-5, 0],
    [0, 0],
    [undefined, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    ['x', null],
    ['40', null],
  ])('%s → %s', (percent, shownPercent) => {
    expect(installerPercent(percent)).toBe(shownPercent);
  });
});

describe('after a failed run', () => {
  it('the request text names the provider and every address, line by line', () => {
    expect(requestText('codex-cli', ['chatgpt.com', 'auth.openai.com'])).toBe(
      [
        '[미르담 AI 연결 허용 요청]',
        '미르담이 ChatGPT(Codex)에 연결할 수 있도록, 학교 PC에서 아래 주소(HTTPS 443)의 접속을 허용해 주세요.',
        '- chatgpt.com',
        '- auth.openai.com',
        '학생 이름 등 개인정보는 보내기 전에 미르담이 가립니다.',
      ].join('\n'),
    );
    expect(requestText('other-ai', [])).toContain('미르담이 other-ai에 연결할 수 있도록');
  });

  const ALL = ['openai-compat', 'gemini-api', 'clipboard'];
  it.each([
    ['planNotEligible', 'claude-cli', ALL],
    ['networkBlocked', 'codex-cli', ALL],
    ['scriptBlocked', 'claude-cli', ALL],
    ['networkBlocked', 'openai-compat', ['gemini-api', 'clipboard']],
    ['loginFailed', 'claude-cli', []],
    ['installFailed', 'codex-cli', []],
    ['timeout', 'openai-compat', []],
    [undefined, 'claude-cli', []],
  ])('%s of %s offers %o', (failure, provider, ways) => {
    expect(otherWays(run({ provider, stage: 'failed', failure }))).toEqual(ways);
  });
});

describe('reading the event', () => {
  it('takes a payload with a provider and a known stage only', () => {
    expect(readSetupEvent({ provider: 'claude-cli', stage: 'done' })).toEqual({
      provider: 'claude-cli',
      stage: 'done',
    });
    for (const bad of [
      null,
      'done',
      { stage: 'done' },
      { provider: '', stage: 'done' },
      { provider: 'x', stage: 'odd' },
    ])
      expect(readSetupEvent(bad)).toBeNull();
  });
});
