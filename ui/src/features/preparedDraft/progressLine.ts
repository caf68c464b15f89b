// The line a one-shot run shows while it goes: the provider's label, the progress events of that
// run taken in (events of other runs ignored), and the sentence for the latest one. Pure.
import type { AiProgress, ProviderId } from '../../bridge/commands';
import { withSubject } from '../../lib/hangul';

const OPENROUTER_BASE = 'https://openrouter.ai/api/v1';

const LABELS: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude',
  'codex-cli': 'ChatGPT',
  'gemini-api': 'Gemini',
  'openai-compat': 'OpenRouter',
  clipboard: '복사·붙이기',
};

/** The provider as the teacher knows it; an OpenAI-compatible address other than OpenRouter's is
 *  the teacher's own free key. */
export function providerLabel(providerId: ProviderId | string | undefined, baseUrl?: string): string {
  const base = (baseUrl ?? '').trim().replace(/\/+$/, '');
  if (providerId === 'openai-compat' && base !== '' && base !== OPENROUTER_BASE) return '무료 키';
  return LABELS[providerId ?? ''] ?? 'Claude';
}

/** The progress to show after `event`: only events of `requestId` count; the end of a run is
 *  told by its answer, so its last events keep the line as it was. */
export function nextProgress(current: AiProgress | null, event: AiProgress, requestId: string): AiProgress | null {
  if (!event || event.requestId !== requestId) return current;
  if (event.phase === 'failed' || event.phase === 'cancelled') return current;
  return event;
}

/** The sentence of the progress line; before any event the run is being sent. */
export function progressLine(progress: AiProgress | null, label: string): string {
  if (!progress || progress.phase === 'starting') return `${label}에 보내는 중`;
  if (progress.phase === 'running') {
    if (progress.message) return progress.message;
    return `${withSubject(label)} 쓰는 중 · ${Math.floor(Math.max(0, progress.elapsedMs) / 1000)}초`;
  }
  return '답을 읽는 중';
}
