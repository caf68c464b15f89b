// The model and effort choice of each provider, the families of the menus, the model button's
// label, the service label and the provider marks.
import { describe, expect, it } from 'vitest';
import type { ProviderStatus, SettingsRecord } from '../../bridge/records';
import {
  familyName,
  modelButtonLabel,
  modelChoice,
  modelFamilies,
  providerMark,
  serviceLabel,
  versionOf,
} from './modelChoice';

const withPick = (provider: string, pick: object, model = 'auto'): SettingsRecord => ({
  workbench: { model, picks: { [provider]: pick } },
});
const ids = (list: Array<{ id: string }>) => list.map((m) => m.id);

describe('command-line providers', () => {
  it('offer the built-in list; a free Codex account only its two models and no efforts', () => {
    expect(ids(modelChoice('codex-cli', { id: 'codex-cli' }, null).models)).toEqual([
      'gpt-6-luna',
      'gpt-5.6-terra',
      'gpt-5.6-luna',
    ]);
    const free = modelChoice(
      'codex-cli',
      { id: 'codex-cli', free: true },
      withPick('codex-cli', { model: 'gpt-6-luna' }),
    );
    expect(ids(free.models)).toEqual(['gpt-6-luna', 'gpt-5.6-luna']);
    expect(free.model?.id).toBe('gpt-6-luna');
    expect(free.efforts).toEqual([]);
    expect(free.effort).toBeNull();
  });

  it('fall back from an unlisted Claude pick to the listed model of its family', () => {
    const status: ProviderStatus = {
      id: 'claude-cli',
      models: [
        { id: 'claude-sonnet-4-5', label: 'Sonnet 4.5' },
        { id: 'claude-opus-4-5', label: 'Opus 4.5', efforts: ['low', 'high'] },
      ],
    };
    const choice = modelChoice(
      'claude-cli',
      status,
      withPick('claude-cli', { model: 'claude-opus-4-1', effort: 'max' }),
    );
    expect(choice.model?.id).toBe('claude-opus-4-5');
    // The pick's effort is not one of the model's own: the list is kept to them.
    expect(choice.efforts).toEqual(['low', 'high']);
    expect(choice.effort).toBe('low');
    expect(modelChoice('claude-cli', status, withPick('claude-cli', { model: 'gpt-6' })).model).toBeNull();
  });

  it('take the effort of the pick, else "medium"', () => {
    expect(modelChoice('claude-cli', undefined, withPick('claude-cli', { model: 'opus', effort: 'high' })).effort).toBe(
      'high',
    );
    const plain = modelChoice('claude-cli', undefined, withPick('claude-cli', { model: 'sonnet' }));
    expect(plain.efforts).toEqual(['low', 'medium', 'high', 'xhigh', 'max']);
    expect(plain.effort).toBe('medium');
    expect(modelChoice('claude-cli', undefined, null)).toMatchObject({ model: null, efforts: [], effort: null });
  });
});

describe('HTTP providers', () => {
  const models = Array.from({ length: 9 }, (_, i) => ({ id: `m${i}`, free: i !== 1 }));
  it('list the first six free models plus the chosen one, without efforts', () => {
    const chosen = modelChoice(
      'openai-compat',
      { id: 'openai-compat', models },
      { ai: { models: { 'openai-compat': ' m8 ' } } },
    );
    expect(ids(chosen.models)).toEqual(['m0', 'm2', 'm3', 'm4', 'm5', 'm6', 'm8']);
    expect(chosen.model?.id).toBe('m8');
    expect(chosen.efforts).toEqual([]);
    const inList = modelChoice('gemini-api', { id: 'gemini-api', models }, { ai: { models: { 'gemini-api': 'm2' } } });
    expect(ids(inList.models)).toHaveLength(6);
  });

  it('nothing for the clipboard bridge or no provider', () => {
    expect(modelChoice('clipboard', undefined, null).models).toEqual([]);
    expect(modelChoice('', undefined, null).models).toEqual([]);
  });
});

describe('labels and families', () => {
  it('the model button names the pick with its effort, else the workbench mode', () => {
    const settings = withPick('claude-cli', { model: 'opus', effort: 'high' });
    expect(modelButtonLabel('claude-cli', modelChoice('claude-cli', undefined, settings), settings)).toBe(
      'Claude · Opus · High',
    );
    expect(modelButtonLabel('openai-compat', modelChoice('openai-compat', undefined, null), null)).toBe(
      'OpenRouter · 자동',
    );
    const deep: SettingsRecord = { workbench: { model: 'deep' } };
    expect(modelButtonLabel('codex-cli', modelChoice('codex-cli', undefined, deep), deep)).toBe('ChatGPT · 꼼꼼하게');
    const clipboard: SettingsRecord = { ai: { defaultProvider: 'clipboard' } };
    expect(modelButtonLabel('clipboard', modelChoice('clipboard', undefined, clipboard), clipboard)).toBe(
      '복사·붙이기',
    );
  });

  it.each([
    ['GPT-5.6-Terra', 'GPT-Terra', '5.6'],
    ['Opus 4.5', 'Opus', '4.5'],
    ['3.5 Sonnet', 'Sonnet', '3.5'],
    ['4o mini', '4o mini', '4o mini'],
    ['Sonnet', 'Sonnet', 'Sonnet'],
    ['Llama 3.3 70B', 'Llama 70B', '3.3'],
  ])('family of %s is %s, its version %s', (label, name, version) => {
    expect(familyName(label)).toBe(name);
    expect(versionOf(label)).toBe(version);
  });

  it('groups versions of one family and keeps single models apart', () => {
    const families = modelFamilies([
      { id: 'a', label: 'GPT-6-Luna' },
      { id: 'b', label: 'GPT-5.6-Terra' },
      { id: 'c', label: 'GPT-5.6-Luna' },
      { id: 'd', label: 'Luna' },
    ]);
    expect(families.map((f) => [f.name, ids(f.models)])).toEqual([
      ['GPT-Luna', ['a', 'c']],
      ['GPT-Terra', ['b']],
      ['Luna', ['d']],
    ]);
  });

  it.each([
    ['claude-cli', 'claude-opus-4-1', 'high', '', 'Claude · Opus 4.1 · High'],
    ['claude-cli', 'claude-sonnet-4-5[1m]', null, '', 'Claude · Sonnet 4.5'],
    ['claude-cli', null, null, '', 'Claude · 자동'],
    ['codex-cli', 'gpt-6-luna', 'low', '', 'ChatGPT · gpt-6-luna · Low'],
    ['openai-compat', 'm1:free', null, '', 'OpenRouter · m1:free'],
    ['openai-compat', 'm1', null, 'https://openrouter.ai/api/v1', 'OpenRouter · m1'],
    ['openai-compat', 'm1', null, 'http://127.0.0.1:9/v1', '무료 키 · m1'],
    ['clipboard', null, null, '', '복사·붙이기 · 자동'],
    ['', null, null, '', 'Claude · 자동'],
  ])('service label of %s %s', (provider, model, effort, base, label) => {
    expect(serviceLabel(provider, model, effort, base)).toBe(label);
  });

  it.each([
    ['openai-compat', '', 'openrouter'],
    ['openai-compat', 'https://eu.openrouter.ai/api/v1', 'openrouter'],
    ['openai-compat', 'https://openrouter.ai.evil.example/v1', 'key'],
    ['openai-compat', 'not a url', 'key'],
    ['codex-cli', '', 'codex'],
    ['clipboard', '', 'clipboard'],
    ['something', '', 'claude'],
  ])('the mark of %s at "%s" is %s', (provider, base, mark) => {
    expect(providerMark(provider, base)).toBe(mark);
  });
});
