// The settings sheet's first part, "AI 연결": the chosen provider and its state, changing it,
// re-checking it, the plan panel, the connection control of the setup providers, the problem
// help, where the model is chosen, and the other ways with a free key.
import { getPageStore, usePage } from '../../store';
import { PlanPanel } from '../usage';
import { ConnectionControl } from './ConnectionControl';
import { KeyField } from './KeyField';
import { currentChoice } from './connectionSlice';
import { modelButtonLabel } from './modelChoice';
import { ProblemHelp } from './ProblemHelp';
import { CLIPBOARD_LABEL, hasSetupRun, needsProblemHelp, providerState } from './providerState';

const SETTINGS_LABELS: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude 구독',
  'codex-cli': 'ChatGPT 계정',
  'gemini-api': '무료 키(Gemini)',
  'openai-compat': 'OpenRouter',
  clipboard: CLIPBOARD_LABEL,
};

const store = () => getPageStore().getState();

export function AiSettingsSection() {
  const settings = usePage((s) => s.settings);
  const providers = usePage((s) => s.providers);
  const busy = usePage((s) => s.connBusy);
  const usageBusy = usePage((s) => s.usageBusy);
  const model = usePage((s) => {
    const { provider, choice } = currentChoice(s);
    return modelButtonLabel(provider, choice, s.settings);
  });
  const state = providerState(settings, providers);
  const provider = state.id;
  const label = SETTINGS_LABELS[provider] ?? '연결 안 됨';
  // The clipboard needs no connection: it is in use once chosen.
  const clipboard = provider === 'clipboard';
  const stateText = clipboard ? '쓰는 중' : state.unknown ? '확인 중' : state.ok ? '연결됨' : '연결 필요';
  const tone = clipboard ? 'ok' : state.unknown ? 'checking' : state.ok ? 'ok' : 'warn';
  const recheck = () => void store().recheckProvider(provider);

  return (
    <section className="sheet-section ai-settings" aria-label="AI 연결">
      <h3>AI 연결</h3>
      <div className="ai-settings-head">
        <span>
          {label} · <span className={`ai-state ${tone}`}>{stateText}</span>
        </span>
        <button
          type="button"
          className="btn small"
          onClick={() => store().openOnboarding({ step: 'ai', reconnect: true })}
        >
          연결 바꾸기
        </button>
        {!hasSetupRun(provider) && (
          <button type="button" className="btn small" disabled={busy} onClick={recheck}>
            다시 확인
          </button>
        )}
      </div>
      {state.ok && state.status && (
        <PlanPanel
          status={state.status}
          busy={usageBusy}
          onRefresh={provider === 'claude-cli' ? () => store().refreshUsage(true) : undefined}
        />
      )}
      {hasSetupRun(provider) && <ConnectionControl provider={provider} checking={busy} onRecheck={recheck} otherWays />}
      {!state.unknown && needsProblemHelp(provider, state.status) && <ProblemHelp problem={state.status?.problem} />}
      <p className="hint">모델은 입력창 오른쪽 「{model}」을 눌러 자동·빠르게·꼼꼼하게 중에서 고릅니다.</p>
      <details className="fold">
        <summary>다른 방법: 무료 키 (Gemini·OpenRouter)</summary>
        <KeyField provider="gemini-api" label="Gemini API 키" />
        {provider !== 'openai-compat' && <ConnectionControl provider="openai-compat" checking={busy} />}
        <KeyField provider="openai-compat" label="OpenRouter 키 (직접 붙여 넣기)" />
        <p className="hint">
          무료 모델은 보낸 내용을 학습에 쓸 수 있어요. 학생 이름은 보내기 전에 바꿉니다. 키는 키링(암호 보관함)에
          저장돼요.
        </p>
      </details>
    </section>
  );
}
