// The AI status pill of the side panel's footer: the provider's mark with its status dot, the
// status line, a spinner while the connection is checked and, once connected, the compact usage
// widget. A click changes the connection; a right click opens the pill's menu.
import { baseUrlOf, providerMark } from './modelChoice';
import { providerState, statusLabel } from './providerState';
import { getPageStore, usePage } from '../../store';
import { UsageWidget } from '../usage';
import { ProviderMark } from './ProviderMark';

export function StatusPill() {
  const settings = usePage((s) => s.settings);
  const providers = usePage((s) => s.providers);
  const checking = usePage((s) => s.connBusy);
  const usageBusy = usePage((s) => s.usageBusy);
  const state = providerState(settings, providers);
  const store = getPageStore();
  return (
    <div className="ai-pill" data-ctx="ai">
      <button
        type="button"
        className="ai-pill-main"
        title="AI 연결 바꾸기"
        onClick={() => store.getState().openOnboarding({ step: 'ai', reconnect: true })}
      >
        <ProviderMark mark={providerMark(state.id, baseUrlOf(settings))} dot={state.ok ? 'ok' : 'warn'} />
        <span className="ai-pill-label">{statusLabel(state)}</span>
        {checking && (
          <span className="spinner" role="status">
            <span className="sr-only">연결 확인 중</span>
          </span>
        )}
      </button>
      {state.ok && state.status && (
        <UsageWidget
          status={state.status}
          busy={usageBusy}
          onRefresh={state.id === 'gemini-api' ? undefined : () => void store.getState().refreshUsage()}
        />
      )}
    </div>
  );
}
