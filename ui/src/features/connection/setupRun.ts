// A provider's setup run as the connection control shows it: whether it still runs, its progress
// list, the installer's percent, whether other ways to connect are offered after a failure, and
// the request text for the school's IT staff. Pure.
import type { SetupRun, SetupStage } from '../../bridge/records';
import { setupName } from './providerState';

const ACTIVE: readonly SetupStage[] = ['checking', 'installing', 'loginOpened', 'needCode', 'deviceCode'];
/** Failures another way of connecting gets around (the plan, the network, blocked scripts). */
const OTHER_WAY_FAILURES: readonly string[] = ['planNotEligible', 'networkBlocked', 'scriptBlocked'];

export const isActive = (run: SetupRun | undefined): run is SetupRun => !!run && ACTIVE.includes(run.stage);
export const hasFailed = (run: SetupRun | undefined): run is SetupRun => !!run && run.stage === 'failed';

export interface ProgressStep {
  label: string;
  state: 'done' | 'current' | 'wait';
  /** What the step shows beside its label: "✓", the run's message or "대기". */
  text: string;
}

export function progressSteps(run: SetupRun): ProgressStep[] {
  const labels =
    run.provider === 'openai-compat'
      ? ['브라우저에서 OpenRouter 로그인', '연결됐어요']
      : [`${setupName(run.provider)} 준비 중…`, '로그인 창을 열었어요', '연결됐어요'];
  const current = run.provider === 'openai-compat' || run.stage === 'checking' || run.stage === 'installing' ? 0 : 1;
  return labels.map((label, index) => {
    if (index < current) return { label, state: 'done', text: '✓' };
    if (index === current) return { label, state: 'current', text: run.message ?? '' };
    return { label, state: 'wait', text: '대기' };
  });
}

/** The installer's percent, rounded and held to 0–100; null for the moving bar. */
export function installerPercent(percent: unknown): number | null {
  if (typeof percent !== 'number' || !Number.isFinite(percent)) return null;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

/** The providers offered in place of a run that the plan, the network or blocked scripts stopped. */
export function otherWays(run: SetupRun): string[] {
  if (!OTHER_WAY_FAILURES.includes(run.failure ?? '')) return [];
  return [...(run.provider === 'openai-compat' ? [] : ['openai-compat']), 'gemini-api', 'clipboard'];
}

export function requestText(provider: string, domains: readonly string[]): string {
  return [
    '[미르담 AI 연결 허용 요청]',
    `미르담이 ${setupName(provider)}에 연결할 수 있도록, 학교 PC에서 아래 주소(HTTPS 443)의 접속을 허용해 주세요.`,
    ...domains.map((address) => `- ${address}`),
    '학생 이름 등 개인정보는 보내기 전에 미르담이 가립니다.',
  ].join('\n');
}

const STAGES: readonly string[] = [...ACTIVE, 'cancelled', 'done', 'failed'];

/** The event's payload when it names a provider and a known stage; null otherwise. */
export function readSetupEvent(payload: unknown): SetupRun | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const run = payload as Partial<SetupRun>;
  if (typeof run.provider !== 'string' || run.provider === '') return null;
  if (typeof run.stage !== 'string' || !STAGES.includes(run.stage)) return null;
  return run as SetupRun;
}
