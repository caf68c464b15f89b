// The onboarding's connect step of one provider: its check list (hidden while a setup run is
// active), the problem help, the OpenRouter key fold-out or the Gemini key steps, the connection
// control of the setup providers, the fine print and the buttons that go back or on.
import type { ReactNode } from 'react';
import { getPageStore, usePage } from '../../store';
import { ConnectionControl } from '../connection';
import { KeyField } from '../connection';
import { ProblemHelp } from '../connection';
import { hasSetupRun, isConnected, needsProblemHelp, statusOf } from '../connection';
import { isActive } from '../connection';
import { GEMINI_KEYS_URL, OPENROUTER_KEYS_URL } from '../../lib/addresses';
import { CheckList } from './CheckList';
import { checkSteps, type CheckStep } from './checkList';

const TITLES: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude 구독 연결',
  'codex-cli': 'ChatGPT 계정 연결',
  'gemini-api': '무료로 시작',
  'openai-compat': 'OpenRouter 연결',
};

const MASKING = '학생·반 대화에서는 학생 이름을 학생A처럼 바꿔서 보냅니다.';
const FINE_PRINT: Readonly<Record<string, string>> = {
  'gemini-api': `무료 키로 보낸 내용은 Google이 서비스 개선에 쓸 수 있어요. ${MASKING}`,
  'openai-compat': `무료 모델은 보낸 내용을 학습에 쓸 수 있어요. ${MASKING} 키는 키링(암호 보관함)에 저장돼요.`,
};
const SETUP_FINE_PRINT =
  '「연결」을 누르면 준비부터 로그인 창까지 미르담이 알아서 해요. 브라우저에서 로그인만 해 주세요. 처음 한 번만 하면 돼요.';

const store = () => getPageStore().getState();

function stepExtra(provider: string, step: CheckStep): ReactNode {
  if (step.extra === 'key-page')
    return (
      <button type="button" className="btn small" onClick={() => void store().openAddress(GEMINI_KEYS_URL)}>
        키 발급 페이지 열기
      </button>
    );
  if (step.extra === 'key-input') return <KeyField provider={provider} label="Gemini API 키" button="이 키로 연결" />;
  return null;
}

export function ConnectStep() {
  const provider = usePage((s) => s.onboarding.provider ?? 'claude-cli');
  const reconnect = usePage((s) => s.onboarding.reconnect === true);
  const checking = usePage((s) => s.onboarding.checking === true);
  const status = usePage((s) => statusOf(s.providers, provider));
  const active = usePage((s) => isActive(s.setup[provider]));
  const connected = isConnected(status);
  const steps = checkSteps(provider, status);
  const problemHelp =
    !checking &&
    needsProblemHelp(provider, status) &&
    (provider !== 'gemini-api' || status?.hasKey === true) &&
    provider !== 'openai-compat';

  const recheck = async () => {
    store().patchOnboarding({ checking: true });
    await store().refreshProviders(true);
    store().patchOnboarding({ checking: false });
  };

  return (
    <div className="connect-step" data-provider={provider}>
      <h2>{TITLES[provider] ?? provider}</h2>
      {!active && (
        <CheckList
          key={checking ? 'checking' : 'checked'}
          steps={steps}
          checking={checking}
          extra={(step) => stepExtra(provider, step)}
        />
      )}
      {problemHelp && <ProblemHelp problem={status?.problem} />}
      {provider === 'openai-compat' && !active && (
        <details className="fold">
          <summary>로그인 창을 쓸 수 없으면: 키를 직접 붙여 넣기</summary>
          <KeyField provider={provider} label="OpenRouter 키" />
          <button type="button" className="link small" onClick={() => void store().openAddress(OPENROUTER_KEYS_URL)}>
            키 만드는 페이지 열기
          </button>
        </details>
      )}
      {hasSetupRun(provider) && <ConnectionControl provider={provider} checking={checking} otherWays />}
      <p className="hint">{FINE_PRINT[provider] ?? SETUP_FINE_PRINT}</p>
      <div className="sheet-actions">
        <button
          type="button"
          className="btn ghost"
          onClick={() => store().patchOnboarding({ step: 'ai', checking: false })}
        >
          다른 방법 고르기
        </button>
        {provider === 'gemini-api' && !connected && (
          <button type="button" className="btn" disabled={checking} onClick={() => void recheck()}>
            다시 확인
          </button>
        )}
        {connected ? (
          <button type="button" className="btn primary" onClick={() => void store().chooseProvider(provider)}>
            {reconnect ? '완료' : '다음: 반 만들기'}
          </button>
        ) : (
          !reconnect && (
            <button type="button" className="btn" onClick={() => void store().chooseProvider(provider)}>
              나중에 연결하기
            </button>
          )
        )}
      </div>
    </div>
  );
}
