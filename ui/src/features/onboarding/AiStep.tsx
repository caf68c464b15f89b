// The onboarding's AI step ("어떤 AI를 쓰고 계세요?"): the box of an account already signed in on
// this PC, the four choices and, when reconnecting, the way back to the settings.
import { getPageStore, usePage } from '../../store';
import { signedInAccount } from '../connection';

const CHOICES: ReadonlyArray<{ id: string; title: string; line: string }> = [
  { id: 'claude-cli', title: 'Claude 구독 (Pro·Max)', line: '쓰던 Claude 계정으로 로그인만 하면 돼요' },
  { id: 'codex-cli', title: 'ChatGPT 계정 (무료·Plus·Pro)', line: '쓰던 ChatGPT 계정으로 로그인만 하면 돼요' },
  {
    id: 'openai-compat',
    title: 'OpenRouter 계정 (무료 모델)',
    line: 'OpenRouter에 로그인하면 무료 키가 저절로 저장돼요',
  },
  { id: 'gemini-api', title: '무료로 시작 · Gemini 키', line: 'Google 계정으로 무료 키를 받아 시작해요' },
];

export function AiStep() {
  const reconnect = usePage((s) => s.onboarding.reconnect === true);
  const found = usePage((s) => signedInAccount(s.settings, s.providers));
  const store = () => getPageStore().getState();
  return (
    <div className="ai-step">
      <h2>어떤 AI를 쓰고 계세요?</h2>
      <p>쓰던 계정을 그대로 연결해요. 따로 돈이 들지 않습니다.</p>
      {found && (
        <div className="found-account" role="status">
          <p>
            ✓ 이 PC에서 로그인된 {found === 'codex-cli' ? 'ChatGPT' : 'Claude'} 계정을 찾았어요. 따로 할 일 없이 바로 쓸
            수 있어요.
          </p>
          <button type="button" className="btn primary" onClick={() => void store().chooseProvider(found)}>
            {reconnect ? '이 계정으로 연결' : '이대로 시작 · 반 만들기'}
          </button>
        </div>
      )}
      <div className="ai-choices">
        {CHOICES.map((choice) => (
          <button
            key={choice.id}
            type="button"
            className="ai-choice"
            onClick={() => void store().openConnectStep(choice.id)}
          >
            <strong>{choice.title}</strong>
            <span>{choice.line}</span>
          </button>
        ))}
      </div>
      <p className="hint">설치가 필요하면 미르담이 알아서 해요. 이미 연결돼 있으면 확인만 하고 넘어가요.</p>
      {reconnect && (
        <div className="sheet-actions">
          <button type="button" className="btn ghost" onClick={() => store().openSheet('settings')}>
            그만두기
          </button>
        </div>
      )}
    </div>
  );
}
