// The model and effort choice of the default provider: the models it offers (its status's, else
// the built-in lists), the saved pick and its effort, the families the menus group the models
// in, the model button's label, the service label of answers and the provider marks. Pure.
import type { ProviderModel, ProviderStatus, SettingsRecord } from '../../bridge/records';
import { workbenchOf } from '../../lib/workbenchSettings';
import { OPENROUTER_HOST } from '../../lib/addresses';
import { providerLabel } from './providerState';

export const MODEL_MODES: Readonly<Record<string, { label: string; hint: string }>> = {
  auto: { label: '자동', hint: '하는 일에 맞춰 알아서 골라요' },
  fast: { label: '빠르게', hint: '가벼운 모델 · 답이 빨라요' },
  deep: { label: '꼼꼼하게', hint: '가장 강한 모델 · 느리지만 글이 좋아요' },
};

export const EFFORTS: readonly string[] = ['low', 'medium', 'high', 'xhigh', 'max'];
export const EFFORT_LABELS: Readonly<Record<string, string>> = {
  low: 'Low',
  medium: 'Medium',
  high: 'High',
  xhigh: 'XHigh',
  max: 'Max',
};

const BUILT_IN: Readonly<Record<string, readonly ProviderModel[]>> = {
  'claude-cli': [
    { id: 'opus', label: 'Opus', images: true },
    { id: 'sonnet', label: 'Sonnet', images: true },
    { id: 'haiku', label: 'Haiku', images: true },
  ],
  'codex-cli': [
    { id: 'gpt-6-luna', label: 'GPT-6-Luna', images: true },
    { id: 'gpt-5.6-terra', label: 'GPT-5.6-Terra', images: true },
    { id: 'gpt-5.6-luna', label: 'GPT-5.6-Luna', images: true },
  ],
};
const FREE_CODEX = ['gpt-6-luna', 'gpt-5.6-luna'];
const CLAUDE_FAMILIES: Readonly<Record<string, string>> = {
  opus: 'Opus',
  sonnet: 'Sonnet',
  haiku: 'Haiku',
  fable: 'Fable',
};
const HTTP_FREE_MODELS = 6;
const COMMAND_LINE = ['claude-cli', 'codex-cli'];
const HTTP = ['gemini-api', 'openai-compat'];

/** A command-line provider's saved pick (the workbench's `picks`). */
export interface ModelPick {
  model?: string;
  effort?: string;
  images?: boolean;
}

export interface ModelChoice {
  models: ProviderModel[];
  efforts: string[];
  model: ProviderModel | null;
  effort: string | null;
}

const NONE: ModelChoice = { models: [], efforts: [], model: null, effort: null };

export const modelLabel = (model: ProviderModel): string => model.label ?? model.id;

export function pickOf(settings: SettingsRecord | null, provider: string): ModelPick | null {
  const picks = workbenchOf(settings).picks;
  const pick = picks && typeof picks === 'object' ? (picks as Record<string, unknown>)[provider] : undefined;
  return pick && typeof pick === 'object' ? (pick as ModelPick) : null;
}

export function httpModelOf(settings: SettingsRecord | null, provider: string): string {
  const models = settings?.ai?.models;
  const entry = models && typeof models === 'object' ? (models as Record<string, unknown>)[provider] : undefined;
  return typeof entry === 'string' ? entry.trim() : '';
}

/** A Claude model's family: the id itself, or the family word among the parts of "claude-…". */
function claudeFamily(id: string): string | null {
  if (Object.hasOwn(CLAUDE_FAMILIES, id)) return id;
  if (!id.startsWith('claude-')) return null;
  return id.split('-').find((part) => Object.hasOwn(CLAUDE_FAMILIES, part)) ?? null;
}

function commandLineChoice(provider: string, status: ProviderStatus | undefined, settings: SettingsRecord | null) {
  const free = status?.free === true;
  let models = status?.models && status.models.length > 0 ? status.models : [...(BUILT_IN[provider] ?? [])];
  if (provider === 'codex-cli' && free && !(status?.models && status.models.length > 0))
    models = models.filter((m) => FREE_CODEX.includes(m.id));
  const pick = pickOf(settings, provider);
  let model = models.find((m) => m.id === pick?.model) ?? null;
  if (!model && provider === 'claude-cli' && pick?.model) {
    const family = claudeFamily(pick.model);
    model = family ? (models.find((m) => claudeFamily(m.id) === family) ?? null) : null;
  }
  const own = model?.efforts && model.efforts.length > 0 ? model.efforts : null;
  const efforts = free || !model ? [] : EFFORTS.filter((e) => !own || own.includes(e));
  let effort: string | null = null;
  if (efforts.length > 0)
    effort =
      pick?.effort && efforts.includes(pick.effort) ? pick.effort : efforts.includes('medium') ? 'medium' : efforts[0]!;
  return { models, efforts, model, effort };
}

function httpChoice(provider: string, status: ProviderStatus | undefined, settings: SettingsRecord | null) {
  const all = status?.models ?? [];
  const chosen = httpModelOf(settings, provider);
  const models = all.filter((m) => m.free === true).slice(0, HTTP_FREE_MODELS);
  const listed = all.find((m) => m.id === chosen);
  if (listed && !models.includes(listed)) models.push(listed);
  const model = chosen === '' ? null : (listed ?? { id: chosen });
  return { models, efforts: [], model, effort: null };
}

export function modelChoice(
  provider: string,
  status: ProviderStatus | undefined,
  settings: SettingsRecord | null,
): ModelChoice {
  if (COMMAND_LINE.includes(provider)) return commandLineChoice(provider, status, settings);
  if (HTTP.includes(provider)) return httpChoice(provider, status, settings);
  return NONE;
}

/** The model part of the model button: the picked model (and effort), else the workbench mode. */
export function choiceLabel(choice: ModelChoice, settings: SettingsRecord | null): string {
  if (choice.model) {
    const effort = choice.effort ? ` · ${EFFORT_LABELS[choice.effort] ?? choice.effort}` : '';
    return `${modelLabel(choice.model)}${effort}`;
  }
  const mode = workbenchOf(settings).model;
  return MODEL_MODES[mode]?.label ?? MODEL_MODES.auto!.label;
}

/** The model button's label: "{provider} · {model}". */
export function modelButtonLabel(provider: string, choice: ModelChoice, settings: SettingsRecord | null): string {
  // The clipboard has no models: the answer comes from whatever AI the teacher pastes into.
  if (provider === 'clipboard') return providerLabel(provider);
  return `${providerLabel(provider)} · ${choiceLabel(choice, settings)}`;
}

export interface ModelFamily {
  name: string;
  models: ProviderModel[];
}

const VERSION = /^v?\d+(\.\d+)*$/i;

/** A label split at its version (the first version-like token), or null without one. */
function splitVersion(label: string): { family: string; version: string } | null {
  const parts = label.split(/([-\s]+)/);
  for (let i = 0; i < parts.length; i += 2) {
    if (!VERSION.test(parts[i] ?? '')) continue;
    const kept = i === 0 ? parts.slice(2) : [...parts.slice(0, i - 1), ...parts.slice(i + 1)];
    return { family: kept.join('').trim(), version: parts[i]! };
  }
  return null;
}

/** A label's family name: the label without its version. */
export function familyName(label: string): string {
  return splitVersion(label)?.family ?? label;
}

/** A label's version ("5.5" of "Opus 5.5"), or the whole label without one. */
export function versionOf(label: string): string {
  return splitVersion(label)?.version ?? label;
}

export function modelFamilies(models: readonly ProviderModel[]): ModelFamily[] {
  const families: Array<ModelFamily & { versioned: boolean }> = [];
  for (const model of models) {
    const label = modelLabel(model);
    const name = familyName(label);
    const versioned = name !== label;
    const group = versioned ? families.find((f) => f.versioned && f.name === name) : undefined;
    if (group) group.models.push(model);
    else families.push({ name: versioned ? name : label, models: [model], versioned });
  }
  return families.map(({ name, models: members }) => ({ name, models: members }));
}

export function isOpenRouterBase(baseUrl: string): boolean {
  if (baseUrl.trim() === '') return true;
  try {
    const host = new URL(baseUrl).hostname.toLowerCase();
    return host === OPENROUTER_HOST || host.endsWith(`.${OPENROUTER_HOST}`);
  } catch {
    return false;
  }
}

export function baseUrlOf(settings: SettingsRecord | null): string {
  const value = settings?.ai?.openaiCompatBaseUrl;
  return typeof value === 'string' ? value : '';
}

export type ProviderMark = 'claude' | 'codex' | 'gemini' | 'clipboard' | 'openrouter' | 'key';

export function providerMark(provider: string, baseUrl: string): ProviderMark {
  if (provider === 'codex-cli') return 'codex';
  if (provider === 'gemini-api') return 'gemini';
  if (provider === 'clipboard') return 'clipboard';
  if (provider === 'openai-compat') return isOpenRouterBase(baseUrl) ? 'openrouter' : 'key';
  return 'claude';
}

const SERVICE_NAMES: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude',
  'codex-cli': 'ChatGPT',
  'gemini-api': 'Gemini',
  'openai-compat': 'OpenRouter',
  clipboard: '복사·붙이기',
};

/** "Opus 4.1" for claude-opus-4-1: the family with the digit groups after it. */
function claudeModelLabel(id: string): string {
  const family = claudeFamily(id);
  if (!family) return id;
  const bare = id.replace(/\[[^\]]*\]$/, '');
  const digits = bare
    .slice('claude-'.length)
    .split('-')
    .filter((part) => /^\d{1,3}$/.test(part));
  const name = CLAUDE_FAMILIES[family]!;
  return digits.length > 0 ? `${name} ${digits.join('.')}` : name;
}

/** Who answered, as answers and the AI ring name it: provider, model (or 자동), effort. */
export function serviceLabel(provider: string, model: string | null, effort: string | null, baseUrl: string): string {
  let name = SERVICE_NAMES[provider] ?? 'Claude';
  if (provider === 'openai-compat' && baseUrl.trim() !== '' && !isOpenRouterBase(baseUrl)) name = '무료 키';
  const modelText = model ? (provider === 'claude-cli' ? claudeModelLabel(model) : model) : '자동';
  const parts = [name, modelText];
  if (effort && EFFORT_LABELS[effort]) parts.push(EFFORT_LABELS[effort]!);
  return parts.join(' · ');
}
