// The connect step's check list of a provider (its steps with their own states and details), the
// signed-in line, and the states the list shows while a check runs and while its finished steps
// are revealed one at a time. Pure.
import type { ProviderStatus } from '../../bridge/records';
import { isConnected, setupName } from '../connection';
import { planName } from '../usage';

export type StepState = 'done' | 'need' | 'wait' | 'run';

export interface CheckStep {
  title: string;
  state: StepState;
  detail: string;
  /** What the step holds below its detail while it is not done. */
  extra?: 'key-page' | 'key-input';
}

export const REVEAL_STEP_MS = 400;

export interface SignedInLine {
  text: string;
  free: boolean;
}

export function signedInLine(provider: string, status: ProviderStatus | undefined): SignedInLine {
  const plan = planName(status);
  if (provider === 'codex-cli' && plan === null)
    return { text: '로그인됨 · 요금제는 처음 쓸 때 확인돼요', free: false };
  let text = '로그인했어요';
  if (plan) text += ` · ${plan}`;
  if (status?.account) text += ` · ${status.account}`;
  return { text, free: status?.free === true };
}

function connectionStep(status: ProviderStatus | undefined, keyed: boolean): CheckStep {
  const ok = isConnected(status);
  const problem = status?.problem?.message ?? '';
  if (ok) return { title: '연결 확인', state: 'done', detail: '연결됐어요' };
  if (keyed && status?.hasKey === true && status.problem) return { title: '연결 확인', state: 'need', detail: problem };
  return { title: '연결 확인', state: 'wait', detail: problem };
}

function commandLineSteps(provider: string, status: ProviderStatus | undefined): CheckStep[] {
  const name = setupName(provider);
  const problem = status?.problem?.message;
  const installed = status?.installed === true;
  const loggedIn = installed && status?.loggedIn === true;
  const version = status?.version ? ` · ${status.version}` : '';
  return [
    {
      title: `${name} 준비`,
      state: installed ? 'done' : 'need',
      detail: installed
        ? `이 PC에 있어요${version}`
        : (problem ?? `이 PC에 ${name}가 아직 없어요. 「연결」을 누르면 준비해요.`),
    },
    {
      title: '로그인',
      state: loggedIn ? 'done' : installed ? 'need' : 'wait',
      detail: loggedIn
        ? signedInLine(provider, status).text
        : installed && problem
          ? problem
          : '평소 쓰는 계정으로 로그인해요.',
    },
    {
      title: '연결 확인',
      state: isConnected(status) ? 'done' : 'wait',
      detail: isConnected(status) ? '연결됐어요' : '',
    },
  ];
}

export function checkSteps(provider: string, status: ProviderStatus | undefined): CheckStep[] {
  const keyed = status?.hasKey === true;
  if (provider === 'openai-compat') {
    return [
      {
        title: 'OpenRouter 로그인',
        state: keyed ? 'done' : 'need',
        detail: keyed
          ? '키를 받았어요'
          : '아래 「OpenRouter로 로그인」을 누르고 브라우저에서 로그인하면 무료 키가 저절로 저장돼요.',
      },
      connectionStep(status, true),
    ];
  }
  if (provider === 'gemini-api') {
    return [
      keyed
        ? { title: 'Google에서 무료 키 만들기', state: 'done', detail: '키를 만들었어요' }
        : {
            title: 'Google에서 무료 키 만들기',
            state: 'need',
            detail: 'Google 계정으로 들어가 「API 키 만들기」를 누르고, 키를 복사해 오세요.',
            extra: 'key-page',
          },
      keyed
        ? { title: '복사한 키 넣기', state: 'done', detail: '키를 연결했어요 · Gemini 무료' }
        : { title: '복사한 키 넣기', state: 'need', detail: '', extra: 'key-input' },
      connectionStep(status, true),
    ];
  }
  return commandLineSteps(provider, status);
}

/** How many leading steps are done: the ones the reveal shows one at a time. */
export function leadingDone(states: readonly StepState[]): number {
  const first = states.findIndex((state) => state !== 'done');
  return first < 0 ? states.length : first;
}

/** How many of the leading done steps are revealed `elapsed` ms after the check ended. */
export function revealedAt(elapsed: number, leading: number, reducedMotion: boolean): number {
  if (reducedMotion) return leading;
  return Math.min(leading, Math.max(0, Math.floor(elapsed / REVEAL_STEP_MS)));
}

/**
 * The states the list shows: while the check runs, the first step runs and the others wait;
 * afterwards `revealed` of the leading done steps are shown done, the next one runs, and the
 * steps up to the first not-done one wait until the reveal is over. A done step after a step
 * that is not done always shows as waiting.
 */
export function shownStates(states: readonly StepState[], checking: boolean, revealed: number): StepState[] {
  if (checking) return states.map((_, index) => (index === 0 ? 'run' : 'wait'));
  const leading = leadingDone(states);
  const revealing = revealed < leading;
  return states.map((state, index) => {
    if (index < revealed && index < leading) return 'done';
    if (revealing && index === revealed) return 'run';
    if (revealing && index <= leading) return 'wait';
    if (state === 'done' && index > leading) return 'wait';
    return state;
  });
}
