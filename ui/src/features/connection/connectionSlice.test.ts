// The AI connection's actions and events on the whole page store over a scripted core: setup
// runs from "ai:setup" payloads, the closed login window, re-checks and usage refreshes that drop
// repeated clicks, keys, the provider pick of the onboarding and the model choice.
import { describe, expect, it } from 'vitest';
import type { ProviderStatus, SettingsRecord } from '../../bridge/records';
import { globalTimers } from '../../pageEnv';
import { createPageStore } from '../../store';
import { scriptedCore, type CoreHandler } from '../../testing/scriptedCore';
import { CLIPBOARD_CHOSEN } from '../onboarding/onboardingSlice';
import { OPENROUTER_API } from '../../lib/addresses';
import { requestText } from './setupRun';
import { REQUEST_COPIED } from './FailureHelp';

const claudeIn: ProviderStatus = { id: 'claude-cli', installed: true, loggedIn: true };
const codexIn: ProviderStatus = { id: 'codex-cli', installed: true, loggedIn: true };

function makeStore(table: Record<string, CoreHandler> = {}, settings: SettingsRecord = {}, clipboard = true) {
  let list: ProviderStatus[] = [];
  const core = scriptedCore({
    settings_set: (args) => args?.next,
    ai_provider_status: () => list,
    ...table,
  });
  const copied: string[] = [];
  const store = createPageStore({
    client: core.client,
    storage: null,
    now: () => Date.UTC(2026, 2, 9),
    randomBytes: (n) => new Uint8Array(n),
    setTitle: () => undefined,
    blurActive: () => undefined,
    ...globalTimers,
    writeClipboard: async (text) => {
      copied.push(text);
      return clipboard;
    },
  });
  store.setState({ settings: { ai: { defaultProvider: 'claude-cli', openaiCompatBaseUrl: '' }, ...settings } });
  const s = () => store.getState();
  const named = (name: string) => core.calls.filter((c) => c.name === name);
  const notice = () => s().notice?.message ?? null;
  const setList = (next: ProviderStatus[]) => (list = next);
  return { store, s, core, named, notice, setList, copied };
}

describe('"ai:setup" events', () => {
  it('store the run; a done OpenRouter login points the base address at OpenRouter once', async () => {
    const { s, named, notice, setList } = makeStore({}, { ai: { openaiCompatBaseUrl: 'http://127.0.0.1:9/v1' } });
    setList([{ id: 'openai-compat', hasKey: true }]);
    await s().takeSetupEvent({ provider: 'openai-compat', stage: 'loginOpened', message: '브라우저를 열었어요' });
    expect(s().setup['openai-compat']?.stage).toBe('loginOpened');
    expect(named('ai_provider_status')).toHaveLength(0);

    await s().takeSetupEvent({ provider: 'openai-compat', stage: 'done' });
    const saved = named('settings_set').map((c) => (c.args?.next as SettingsRecord).ai?.openaiCompatBaseUrl);
    expect(saved).toEqual([OPENROUTER_API]);
    expect(named('ai_provider_status').at(-1)?.args).toEqual({ refresh: true });
    expect(s().providers).toEqual([{ id: 'openai-compat', hasKey: true }]);
    expect(notice()).toBe('연결됐어요.');

    await s().takeSetupEvent({ provider: 'openai-compat', stage: 'done', message: 'OpenRouter 키를 받았어요.' });
    expect(named('settings_set')).toHaveLength(1);
    expect(notice()).toBe('OpenRouter 키를 받았어요.');
  });

  it('a done Claude run saves no settings; a failed run reads the status again; junk is ignored', async () => {
    const { s, named } = makeStore();
    await s().takeSetupEvent({ provider: 'claude-cli', stage: 'done' });
    expect(named('settings_set')).toHaveLength(0);
    await s().takeSetupEvent({ provider: 'codex-cli', stage: 'failed', failure: 'networkBlocked', domains: ['a.kr'] });
    expect(named('ai_provider_status')).toHaveLength(2);
    expect(s().setup['codex-cli']?.failure).toBe('networkBlocked');
    await s().takeSetupEvent({ stage: 'done' });
    await s().takeSetupEvent(null);
    expect(named('ai_provider_status')).toHaveLength(2);
  });
});

describe('"ai:connect-done"', () => {
  const install = (installed: boolean): ProviderStatus => ({ id: 'codex-cli', installed });
  it.each([
    ['connected now', 'login', [codexIn], '연결됐어요.'],
    ['installed by an install window', 'install', [install(true)], '설치됐어요. 이제 로그인해 주세요.'],
    [
      'an install window closed early',
      'install',
      [install(false)],
      '설치 창이 닫혔지만 아직 설치되지 않았어요. 창의 안내를 확인해 주세요.',
    ],
    [
      'a login window closed early',
      'login',
      [install(true)],
      '로그인 창이 닫혔지만 아직 로그인되지 않았어요. 한 번 더 해 주세요.',
    ],
    ['no action given', undefined, [], '로그인 창이 닫혔지만 아직 로그인되지 않았어요. 한 번 더 해 주세요.'],
  ] as const)('%s', async (_name, action, list, text) => {
    const { s, setList, notice, store } = makeStore();
    setList([...list]);
    store.setState({ sheet: 'onboard', onboarding: { step: 'connect', provider: 'codex-cli' } });
    const checked: boolean[] = [];
    const stop = store.subscribe((state) => checked.push(state.onboarding.checking === true));
    // The event's `ok` is not trusted: the status read decides.
    await s().takeConnectDone({ provider: 'codex-cli', action, ok: true });
    stop();
    expect(checked).toContain(true);
    expect(s().onboarding.checking).toBe(false);
    expect(notice()).toBe(text);
  });
});

describe('setup controls', () => {
  it('a start shows the checking run at once; a failed start removes it and reports', async () => {
    let seen: unknown;
    const { s, notice } = makeStore({
      ai_setup_start: () => {
        seen = s().setup['claude-cli'];
        throw '설치 프로그램을 받지 못했어요.';
      },
    });
    await s().startSetup('claude-cli');
    expect(seen).toEqual({ provider: 'claude-cli', stage: 'checking', message: '확인하는 중…' });
    expect(s().setup['claude-cli']).toBeUndefined();
    expect(notice()).toBe('설치 프로그램을 받지 못했어요.');
  });

  it('a cancel answered false removes the run; true waits for the cancelled event', async () => {
    let answer = true;
    const { s } = makeStore({ ai_setup_start: () => null, ai_setup_cancel: () => answer });
    await s().startSetup('openai-compat');
    await s().cancelSetup('openai-compat');
    expect(s().setup['openai-compat']?.stage).toBe('checking');
    answer = false;
    await s().cancelSetup('openai-compat');
    expect(s().setup['openai-compat']).toBeUndefined();
  });

  it('codes and the device login always send both fields', async () => {
    const { s, named } = makeStore({ ai_setup_send: () => null });
    expect(await s().sendSetupCode('claude-cli', '  abc#123 ')).toBe(true);
    await s().sendDeviceAuth('codex-cli');
    expect(named('ai_setup_send').map((c) => c.args)).toEqual([
      { provider: 'claude-cli', code: 'abc#123', deviceAuth: null },
      { provider: 'codex-cli', code: null, deviceAuth: true },
    ]);
  });

  it('copies the request text for the IT staff, or says the copy failed', async () => {
    const text = requestText('codex-cli', ['chatgpt.com', 'auth.openai.com']);
    const good = makeStore();
    await good.s().copyOrSay(text, REQUEST_COPIED);
    expect(good.copied).toEqual([text]);
    expect(good.notice()).toBe(REQUEST_COPIED);
    const refused = makeStore({}, {}, false);
    await refused.s().copyOrSay(text, REQUEST_COPIED);
    expect(refused.notice()).toBe('복사하지 못했어요.');
  });
});

describe('re-checks, usage and keys', () => {
  it('a re-check ignores a second click while one runs and ends with its notice', async () => {
    let release: () => void = () => undefined;
    const { s, named, notice } = makeStore({
      ai_provider_status: () => new Promise((resolve) => (release = () => resolve([claudeIn]))),
    });
    const first = s().recheckConnection();
    await s().recheckConnection();
    expect(s().connBusy).toBe(true);
    release();
    await first;
    expect(named('ai_provider_status')).toHaveLength(1);
    expect(s().connBusy).toBe(false);
    expect(notice()).toBe('연결을 다시 확인했어요 · Claude 연결됨');
  });

  it("the settings' re-check tells whether the provider has a problem", async () => {
    const { s, setList, notice } = makeStore({}, { ai: { defaultProvider: 'gemini-api' } });
    setList([{ id: 'gemini-api', hasKey: true }]);
    await s().recheckProvider('gemini-api');
    expect(notice()).toBe('연결을 다시 확인했어요. 문제없어요.');
    setList([{ id: 'gemini-api', hasKey: true, problem: { message: '키가 막혔어요.' } }]);
    await s().recheckProvider('gemini-api');
    expect(notice()).toBe('키가 막혔어요.');
    setList([{ id: 'gemini-api' }]);
    await s().recheckProvider('gemini-api');
    expect(notice()).toBe('연결에 문제가 있어요.');
  });

  it('the usage refresh asks Claude itself for claude-cli, the usage store otherwise', async () => {
    const answer = [{ id: 'claude-cli', plan: 'max' }];
    const { s, store, named, notice } = makeStore({ ai_usage_check_claude: () => answer, ai_usage_refresh: () => [] });
    await s().refreshUsage();
    expect(s().providers).toEqual(answer);
    store.setState({ settings: { ai: { defaultProvider: 'codex-cli' } } });
    await s().refreshUsage();
    expect([named('ai_usage_check_claude').length, named('ai_usage_refresh').length]).toEqual([1, 1]);

    const broken = makeStore(
      { ai_usage_refresh: () => Promise.reject('끊김') },
      { ai: { defaultProvider: 'codex-cli' } },
    );
    const once = broken.s().refreshUsage();
    await broken.s().refreshUsage();
    await once;
    expect(broken.named('ai_usage_refresh')).toHaveLength(1);
    expect(broken.notice()).toBe('사용량을 확인하지 못했어요');
    expect(notice()).toBeNull();
  });

  it('a key is sent trimmed, then the status is read with refresh; a refused key says why', async () => {
    const { s, named } = makeStore({ ai_set_secret: () => null });
    expect(await s().setSecret('openai-compat', '  sk-or-v1-test  ')).toBe(true);
    expect(named('ai_set_secret')[0]?.args).toEqual({ providerId: 'openai-compat', key: 'sk-or-v1-test' });
    expect(named('ai_provider_status')[0]?.args).toEqual({ refresh: true });

    const refused = makeStore({ ai_set_secret: () => Promise.reject('키를 키링(암호 보관함)에 저장하지 못했어요.') });
    expect(await refused.s().setSecret('gemini-api', 'AIza-1')).toBe(false);
    expect(refused.notice()).toBe('키를 키링(암호 보관함)에 저장하지 못했어요.');
    expect(refused.named('ai_provider_status')).toHaveLength(0);
  });
});

describe('the onboarding pick', () => {
  it.each([
    ['Claude signed in', 'gemini-api', [claudeIn, codexIn], 'claude-cli'],
    ['Codex first when it is the default already', 'codex-cli', [claudeIn, codexIn], null],
    ['Codex when only it is signed in', 'claude-cli', [{ id: 'claude-cli', installed: true }, codexIn], 'codex-cli'],
    ['nothing signed in', 'clipboard', [{ id: 'claude-cli' }], null],
  ] as const)('%s', async (_name, current, list, saved) => {
    const { s, store, named } = makeStore({}, { ai: { defaultProvider: current } });
    store.setState({ providers: [...list], sheet: 'onboard', onboarding: { step: 'ai' } });
    await s().autoPickProvider();
    const sent = named('settings_set').map((c) => (c.args?.next as SettingsRecord).ai?.defaultProvider);
    expect(sent).toEqual(saved ? [saved] : []);
  });

  it('does nothing away from the AI step', async () => {
    const { s, store, named } = makeStore({}, { ai: { defaultProvider: 'gemini-api' } });
    store.setState({
      providers: [claudeIn],
      sheet: 'onboard',
      onboarding: { step: 'connect', provider: 'gemini-api' },
    });
    await s().autoPickProvider();
    expect(named('settings_set')).toHaveLength(0);
  });

  it('choosing goes to the class step, or to the settings when reconnecting', async () => {
    const first = makeStore();
    first.store.setState({ sheet: 'onboard', onboarding: { step: 'connect', provider: 'gemini-api' } });
    await first.s().chooseProvider('gemini-api');
    expect(first.s().settings?.ai?.defaultProvider).toBe('gemini-api');
    expect([first.s().sheet, first.s().onboarding.step]).toEqual(['onboard', 'class']);

    const again = makeStore();
    again.store.setState({ sheet: 'onboard', onboarding: { step: 'ai', reconnect: true } });
    await again.s().openConnectStep('clipboard');
    expect(again.s().settings?.ai?.defaultProvider).toBe('clipboard');
    expect(again.s().sheet).toBe('settings');
    expect(again.notice()).toBe(CLIPBOARD_CHOSEN);

    const clipboard = makeStore();
    clipboard.store.setState({ sheet: 'onboard', onboarding: { step: 'connect', provider: 'claude-cli' } });
    await clipboard.s().openConnectStep('clipboard');
    expect([clipboard.s().sheet, clipboard.s().onboarding.step]).toEqual(['onboard', 'class']);
    expect(clipboard.notice()).toBe(CLIPBOARD_CHOSEN);
  });

  it('a refused save stays where it was', async () => {
    const { s, store, notice } = makeStore({ settings_set: () => Promise.reject('저장하지 못했어요.') });
    store.setState({ sheet: 'onboard', onboarding: { step: 'connect', provider: 'gemini-api' } });
    await s().chooseProvider('gemini-api');
    expect(s().onboarding.step).toBe('connect');
    expect(notice()).toBe('저장하지 못했어요.');
  });

  it('a choice opens its connect step while the status is read with refresh', async () => {
    const { s, store, named } = makeStore();
    store.setState({ sheet: 'onboard', onboarding: { step: 'ai' } });
    const opening = s().openConnectStep('openai-compat');
    expect(s().onboarding).toMatchObject({ step: 'connect', provider: 'openai-compat', checking: true });
    await opening;
    expect(s().onboarding.checking).toBe(false);
    expect(named('ai_provider_status')[0]?.args).toEqual({ refresh: true });
  });
});

describe('the model choice', () => {
  const workbenchSent = (named: (n: string) => Array<{ args?: Record<string, unknown> }>) =>
    (named('settings_set').at(-1)?.args?.next as SettingsRecord).workbench;

  it('a pick keeps the effort the new model allows and saves model "auto" with the picks', async () => {
    const { s, store, named } = makeStore();
    store.setState({
      settings: {
        ai: { defaultProvider: 'claude-cli' },
        workbench: { model: 'deep', picks: { 'claude-cli': { model: 'opus', effort: 'high' }, other: 1 } },
      },
    });
    await s().pickModel({ id: 'sonnet', label: 'Sonnet', images: true });
    expect(workbenchSent(named)).toMatchObject({
      model: 'auto',
      picks: { 'claude-cli': { model: 'sonnet', effort: 'high', images: true }, other: 1 },
    });
    await s().pickModel({ id: 'haiku', efforts: ['low'] });
    expect(workbenchSent(named)?.picks).toMatchObject({ 'claude-cli': { model: 'haiku', images: false } });
    expect((workbenchSent(named)?.picks as Record<string, object>)['claude-cli']).not.toHaveProperty('effort');
    await s().pickEffort('low');
    expect(workbenchSent(named)?.picks).toMatchObject({ 'claude-cli': { model: 'haiku', effort: 'low' } });
    await s().pickModel(null);
    expect(workbenchSent(named)?.picks).toEqual({ other: 1 });
  });

  it("an HTTP provider's pick is its entry of the AI models; the clipboard bridge saves nothing", async () => {
    const { s, store, named } = makeStore();
    store.setState({ settings: { ai: { defaultProvider: 'openai-compat', models: { 'gemini-api': 'g1' } } } });
    await s().pickModel({ id: 'meta/llama:free' });
    expect((named('settings_set').at(-1)?.args?.next as SettingsRecord).ai?.models).toEqual({
      'gemini-api': 'g1',
      'openai-compat': 'meta/llama:free',
    });
    store.setState({ settings: { ai: { defaultProvider: 'clipboard' } } });
    expect(await s().pickModel({ id: 'x' })).toBe(false);
    expect(await s().pickEffort('low')).toBe(false);
    expect(named('settings_set')).toHaveLength(1);
  });

  it('a refused save keeps the previous choice and shows the error', async () => {
    const before: SettingsRecord = { ai: { defaultProvider: 'codex-cli' }, workbench: { picks: {} } };
    const { s, store, notice } = makeStore({ settings_set: () => Promise.reject('설정을 저장하지 못했어요.') });
    store.setState({ settings: before });
    expect(await s().pickModel({ id: 'gpt-6-luna' })).toBe(false);
    expect(s().settings).toBe(before);
    expect(notice()).toBe('설정을 저장하지 못했어요.');
  });
});

describe('the start of the page', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('with no class opens the AI step and takes the signed-in Claude account without a click', async () => {
    const { s, setList, named } = makeStore({
      settings_get: () => ({ ai: { defaultProvider: '' } }),
      class_list: () => [],
    });
    setList([claudeIn]);
    await s().bootPage();
    await settle();
    expect([s().sheet, s().onboarding.step, s().onboarding.reconnect]).toEqual(['onboard', 'ai', undefined]);
    expect(named('ai_provider_status')[0]?.args).toEqual({ refresh: false });
    expect(s().settings?.ai?.defaultProvider).toBe('claude-cli');
    // Not closable until the first class exists.
    s().closeSheet();
    expect(s().sheet).toBe('onboard');
  });
});
