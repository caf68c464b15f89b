// What a failed setup run leaves the teacher: its message, the addresses the school network must
// allow with the request text for the IT staff, and, when the plan, the network or blocked
// scripts stopped it, the other ways to connect.
import type { SetupRun } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { otherWays, requestText } from './setupRun';

const WAY_LABELS: Readonly<Record<string, string>> = {
  'openai-compat': 'OpenRouter로 로그인 (무료)',
  'gemini-api': 'Gemini 무료 키',
  clipboard: '복사·붙이기로 쓰기',
};

export const REQUEST_COPIED = '정보부에 보낼 글을 복사했어요. 메신저에 붙여 넣으세요.';

/** Another way to connect, chosen from outside the onboarding sheet or inside it. */
export function chooseOtherWay(provider: string): void {
  const s = getPageStore().getState();
  if (s.sheet !== 'onboard') s.openOnboarding({ step: 'ai', reconnect: true });
  void getPageStore().getState().openConnectStep(provider);
}

export function FailureHelp(props: { run: SetupRun; otherWays: boolean }) {
  const copyOrSay = usePage((s) => s.copyOrSay);
  const { run } = props;
  const domains = Array.isArray(run.domains) ? run.domains : [];
  const others = props.otherWays ? otherWays(run) : [];
  return (
    <div className="failure-help" role="alert">
      {run.message && <p className="failure-message">{run.message}</p>}
      {domains.length > 0 && (
        <div className="failure-domains">
          <p>정보부(전산 담당)에 허용을 부탁할 주소</p>
          <ul>
            {domains.map((address) => (
              <li key={address}>
                <code>{address}</code>
              </li>
            ))}
          </ul>
          <button
            type="button"
            className="btn small"
            onClick={() => void copyOrSay(requestText(run.provider, domains), REQUEST_COPIED)}
          >
            정보부에 보낼 글 복사
          </button>
        </div>
      )}
      {others.length > 0 && (
        <div className="button-row other-ways">
          {others.map((provider) => (
            <button key={provider} type="button" className="btn small" onClick={() => chooseOtherWay(provider)}>
              {WAY_LABELS[provider]}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
