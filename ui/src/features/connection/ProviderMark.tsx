// A provider's mark: a small round badge with the service's letters, and an optional status dot
// (the ok colour when connected, the warning colour otherwise).
import type { ProviderMark as Mark } from './modelChoice';

const LETTERS: Readonly<Record<Mark, string>> = {
  claude: 'C',
  codex: 'G',
  gemini: 'G',
  openrouter: 'OR',
  key: 'K',
  clipboard: '⎘',
};

export function ProviderMark(props: { mark: Mark; size?: number; dot?: 'ok' | 'warn' }) {
  const size = props.size ?? 18;
  return (
    <span
      className={`provider-mark mark-${props.mark}`}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.5) }}
      aria-hidden="true"
    >
      {LETTERS[props.mark]}
      {props.dot && <span className={`mark-dot ${props.dot}`} />}
    </span>
  );
}
