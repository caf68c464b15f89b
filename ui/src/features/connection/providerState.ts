// Whether a provider is connected, what the page calls it, and the AI status line of the frame,
// worked out from the settings and the providers' status list. Pure.
import type { ProviderStatus, SettingsRecord } from '../../bridge/records';

/** The providers a teacher can talk to; the clipboard bridge is not one of them. */
export const CHAT_PROVIDERS: readonly string[] = ['claude-cli', 'codex-cli', 'gemini-api', 'openai-compat'];
/** The providers whose tool the core installs and signs into (a setup run). */
export const SETUP_PROVIDERS: readonly string[] = ['claude-cli', 'codex-cli', 'openai-compat'];
const KEY_PROVIDERS: readonly string[] = ['gemini-api', 'openai-compat'];
const COMMAND_LINE: readonly string[] = ['claude-cli', 'codex-cli'];
/** The problems the connection control itself leads the teacher through. */
const SETUP_PROBLEMS: readonly string[] = ['NOT_INSTALLED', 'NOT_LOGGED_IN'];

export const canChat = (provider: string): boolean => CHAT_PROVIDERS.includes(provider);
export const hasSetupRun = (provider: string): boolean => SETUP_PROVIDERS.includes(provider);

const SETUP_NAMES: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude',
  'codex-cli': 'ChatGPT(Codex)',
  'openai-compat': 'OpenRouter',
};

/** The name of a provider in the setup texts ("Claude", "ChatGPT(Codex)", "OpenRouter"). */
export const setupName = (provider: string): string => SETUP_NAMES[provider] ?? provider;

/** What the page calls the clipboard bridge wherever it is the teacher's choice. */
export const CLIPBOARD_LABEL = '복사·붙이기';

/** The short label of the composer, the menus and the status line. */
export function providerLabel(provider: string): string {
  if (provider === 'clipboard') return CLIPBOARD_LABEL;
  if (provider === 'codex-cli') return 'ChatGPT';
  if (provider === 'gemini-api') return 'Gemini';
  if (provider === 'openai-compat') return 'OpenRouter';
  return 'Claude';
}

export function defaultProviderOf(settings: SettingsRecord | null | undefined): string {
  const value = settings?.ai?.defaultProvider;
  return typeof value === 'string' ? value : '';
}

export function statusOf(providers: readonly ProviderStatus[], provider: string): ProviderStatus | undefined {
  return providers.find((entry) => entry.id === provider);
}

export function isConnected(status: ProviderStatus | undefined): boolean {
  if (!status || status.problem) return false;
  if (KEY_PROVIDERS.includes(status.id)) return status.hasKey === true;
  return status.installed === true && status.loggedIn === true;
}

/** A problem the teacher needs the help steps for (not the install or login the control does). */
export function needsProblemHelp(provider: string, status: ProviderStatus | undefined): boolean {
  const code = status?.problem?.code ?? '';
  if (!status?.problem || isConnected(status)) return false;
  return !(hasSetupRun(provider) && SETUP_PROBLEMS.includes(code));
}

export interface ProviderState {
  id: string;
  label: string;
  ok: boolean;
  /** No status of the provider has arrived yet. */
  unknown: boolean;
  status: ProviderStatus | undefined;
}

export function providerState(settings: SettingsRecord | null, providers: readonly ProviderStatus[]): ProviderState {
  const id = defaultProviderOf(settings) || 'claude-cli';
  const status = statusOf(providers, id);
  return {
    id,
    label: id === 'gemini-api' ? '무료 키' : providerLabel(id),
    ok: isConnected(status),
    unknown: status === undefined,
    status,
  };
}

export function statusLabel(state: ProviderState): string {
  if (state.id === 'clipboard') return CLIPBOARD_LABEL;
  if (!canChat(state.id)) return 'AI 연결 전';
  if (state.unknown) return '연결 확인 중';
  return state.ok ? `${state.label} 연결됨` : `${state.label} 연결 필요`;
}

/** What a re-check of the connection found, named as the status pill names it, and whether that
 *  is a trouble (the notice's tone): "연결을 다시 확인했어요 · Claude 로그인 안 됨". */
export function recheckedNotice(state: ProviderState): { text: string; trouble: boolean } {
  const lead = '연결을 다시 확인했어요 · ';
  const say = (found: string, trouble: boolean) => ({ text: lead + found, trouble });
  if (!canChat(state.id))
    return state.id === 'clipboard' ? say('복사·붙이기로 쓰는 중', false) : say('연결 안 됨', true);
  const { label, status } = state;
  if (!status) return say(`${label} 상태를 읽지 못했어요`, true);
  if (state.ok) return say(`${label} 연결됨`, false);
  const code = status.problem?.code ?? '';
  const commandLine = COMMAND_LINE.includes(state.id);
  if (code === 'NOT_INSTALLED' || (commandLine && status.installed === false)) return say(`${label} 설치 안 됨`, true);
  if (code === 'NOT_LOGGED_IN' || (commandLine && status.loggedIn === false)) return say(`${label} 로그인 안 됨`, true);
  if (code === 'NO_API_KEY' || (KEY_PROVIDERS.includes(state.id) && status.hasKey !== true)) {
    return say(`${providerLabel(state.id)} 키 없음`, true);
  }
  const message = status.problem?.message?.trim() ?? '';
  return say(message === '' ? `${label} 연결 필요` : `${label} 연결 안 됨 (${message})`, true);
}

/**
 * The signed-in command-line account the page may take without asking: of Claude and Codex
 * (Codex first when it is the default), the first one connected.
 */
export function signedInAccount(settings: SettingsRecord | null, providers: readonly ProviderStatus[]): string | null {
  const order = defaultProviderOf(settings) === 'codex-cli' ? ['codex-cli', 'claude-cli'] : COMMAND_LINE;
  return order.find((id) => isConnected(statusOf(providers, id))) ?? null;
}
