// The AI connection's slice: the providers' status list, each provider's last setup run, the
// busy flags of the re-check and the usage refresh, and the actions that change the connection:
// the default provider, a key, the setup runs and their events, the usage figures and the model
// and effort choice. Keys never enter a notice, a log line or page storage.
import type { ProviderModel, ProviderStatus, SettingsRecord, SetupRun } from '../../bridge/records';
import { workbenchOf } from '../../lib/workbenchSettings';
import type { SliceContext } from '../../store';
import { OPENROUTER_API } from '../../lib/addresses';
import { baseUrlOf, modelChoice, pickOf, type ModelPick } from './modelChoice';
import { defaultProviderOf, isConnected, providerState, recheckedNotice, statusOf } from './providerState';
import { readSetupEvent } from './setupRun';

export const CONNECTED = '연결됐어요.';
export const USAGE_FAILED = '사용량을 확인하지 못했어요';
export const INSTALLED_NOW = '설치됐어요. 이제 로그인해 주세요.';
export const INSTALL_NOT_DONE = '설치 창이 닫혔지만 아직 설치되지 않았어요. 창의 안내를 확인해 주세요.';
export const LOGIN_NOT_DONE = '로그인 창이 닫혔지만 아직 로그인되지 않았어요. 한 번 더 해 주세요.';
export const RECHECKED_FINE = '연결을 다시 확인했어요. 문제없어요.';
export const RECHECKED_TROUBLE = '연결에 문제가 있어요.';
export const COPY_FAILED = '복사하지 못했어요.';

export interface ConnectionFields {
  providers: ProviderStatus[];
  setup: Record<string, SetupRun>;
  connBusy: boolean;
  usageBusy: boolean;
  /** The Codex note of the Windows check; undefined until read. */
  codexNote: string | null | undefined;
}

export interface ConnectionActions {
  /** Reads the status list; false after the failure was reported. */
  refreshProviders(refresh: boolean): Promise<boolean>;
  recheckConnection(): Promise<void>;
  /** The settings' re-check of one provider, told as "no problem", the problem, or a problem. */
  recheckProvider(provider: string): Promise<void>;
  /** Copies a text for the teacher: `success`, or "복사하지 못했어요." when the clipboard refused. */
  copyOrSay(text: string, success: string): Promise<void>;
  /** `report`: show the failure's own message (the plan panel) instead of the short one. */
  refreshUsage(report?: boolean): Promise<void>;
  /** Saves the default provider; false after the failure was reported. */
  setDefaultProvider(provider: string): Promise<boolean>;
  /** Saves a key (trimmed) and reads the status again; false after the failure was reported. */
  setSecret(provider: string, key: string): Promise<boolean>;
  startSetup(provider: string): Promise<void>;
  cancelSetup(provider: string): Promise<void>;
  sendSetupCode(provider: string, code: string): Promise<boolean>;
  sendDeviceAuth(provider: string): Promise<void>;
  takeSetupEvent(payload: unknown): Promise<void>;
  takeConnectDone(payload: unknown): Promise<void>;
  readCodexNote(): Promise<void>;
  /** The default provider's model (none for automatic); false when nothing was saved. */
  pickModel(model: ProviderModel | null): Promise<boolean>;
  pickEffort(effort: string): Promise<boolean>;
}

export type ConnectionSlice = ConnectionFields & ConnectionActions;

const sameApi = (base: string) => base.trim().replace(/\/+$/, '') === OPENROUTER_API;

export function createConnectionSlice({ set, get, env }: SliceContext): ConnectionSlice {
  const client = env.client;

  const putRun = (provider: string, run: SetupRun | null) => {
    const setup = { ...get().setup };
    if (run) setup[provider] = run;
    else delete setup[provider];
    set({ setup });
  };

  const takeList = (list: unknown) => {
    if (Array.isArray(list)) set({ providers: list as ProviderStatus[] });
  };

  const refreshProviders = async (refresh: boolean) => {
    try {
      takeList(await client.aiProviderStatus({ refresh }));
      return true;
    } catch (error) {
      get().reportError(error);
      return false;
    }
  };

  const saveWorkbenchPicks = (picks: Record<string, unknown>) => {
    const settings = get().settings ?? {};
    return get().saveSettings({ ...settings, workbench: { ...workbenchOf(settings), model: 'auto', picks } });
  };

  return {
    providers: [],
    setup: {},
    connBusy: false,
    usageBusy: false,
    codexNote: undefined,

    refreshProviders,
    async recheckConnection() {
      if (get().connBusy) return;
      set({ connBusy: true });
      const read = await refreshProviders(true);
      set({ connBusy: false });
      if (!read) return;
      const found = recheckedNotice(providerState(get().settings, get().providers));
      if (found.trouble) get().notifyError(found.text);
      else get().notify(found.text);
    },
    async recheckProvider(provider) {
      if (get().connBusy) return;
      set({ connBusy: true });
      const read = await refreshProviders(true);
      set({ connBusy: false });
      if (!read) return;
      const status = statusOf(get().providers, provider);
      if (isConnected(status)) get().notify(RECHECKED_FINE);
      else get().notifyError(status?.problem?.message || RECHECKED_TROUBLE);
    },
    async copyOrSay(text, success) {
      if (await env.writeClipboard(text)) get().notify(success);
      else get().notifyError(COPY_FAILED);
    },
    async refreshUsage(report = false) {
      if (get().usageBusy) return;
      set({ usageBusy: true });
      try {
        const claude = defaultProviderOf(get().settings) === 'claude-cli';
        takeList(await (claude ? client.aiUsageCheckClaude() : client.aiUsageRefresh()));
      } catch (error) {
        if (report) get().reportError(error);
        else get().notifyError(USAGE_FAILED);
      } finally {
        set({ usageBusy: false });
      }
    },
    async setDefaultProvider(provider) {
      const settings: SettingsRecord = get().settings ?? {};
      return get().saveSettings({ ...settings, ai: { ...settings.ai, defaultProvider: provider } });
    },
    async setSecret(provider, key) {
      try {
        await client.aiSetSecret(provider, key);
      } catch (error) {
        get().reportError(error);
        return false;
      }
      await refreshProviders(true);
      return true;
    },
    async startSetup(provider) {
      putRun(provider, { provider, stage: 'checking', message: '확인하는 중…' });
      try {
        await client.aiSetupStart(provider);
      } catch (error) {
        putRun(provider, null);
        get().reportError(error);
      }
    },
    async cancelSetup(provider) {
      try {
        // Nothing ran in the core: the page's run is a leftover and goes.
        if ((await client.aiSetupCancel(provider)) === false) putRun(provider, null);
      } catch (error) {
        get().reportError(error);
      }
    },
    async sendSetupCode(provider, code) {
      try {
        await client.aiSetupSend(provider, { code: code.trim() });
        return true;
      } catch (error) {
        get().reportError(error);
        return false;
      }
    },
    async sendDeviceAuth(provider) {
      try {
        await client.aiSetupSend(provider, { deviceAuth: true });
      } catch (error) {
        get().reportError(error);
      }
    },
    async takeSetupEvent(payload) {
      const run = readSetupEvent(payload);
      if (!run) return;
      putRun(run.provider, run);
      if (run.stage === 'done') {
        const settings = get().settings;
        // The login stored a key of OpenRouter itself: the base address must point there.
        if (run.provider === 'openai-compat' && settings && !sameApi(baseUrlOf(settings)))
          await get().saveSettings({ ...settings, ai: { ...settings.ai, openaiCompatBaseUrl: OPENROUTER_API } });
        await refreshProviders(true);
        get().notify(run.message || CONNECTED);
      } else if (run.stage === 'failed') {
        await refreshProviders(true);
      }
    },
    async takeConnectDone(payload) {
      const done = (typeof payload === 'object' && payload !== null ? payload : {}) as {
        provider?: unknown;
        action?: unknown;
      };
      if (typeof done.provider !== 'string') return;
      const provider = done.provider;
      const onSheet = () => get().sheet === 'onboard' && get().onboarding.provider === provider;
      if (onSheet()) get().patchOnboarding({ checking: true });
      await refreshProviders(true);
      if (onSheet()) get().patchOnboarding({ checking: false });
      const status = statusOf(get().providers, provider);
      if (isConnected(status)) get().notify(CONNECTED);
      else if (done.action === 'install') get().notify(status?.installed === true ? INSTALLED_NOW : INSTALL_NOT_DONE);
      else get().notify(LOGIN_NOT_DONE);
    },
    async readCodexNote() {
      if (get().codexNote !== undefined) return;
      set({ codexNote: null });
      try {
        const info = await client.aiWindowsInfo();
        const note = info?.codexNote;
        set({ codexNote: typeof note === 'string' && note.trim() !== '' ? note : null });
      } catch {
        // Without the Windows check there is simply no note.
      }
    },
    async pickModel(model) {
      const settings = get().settings ?? {};
      const provider = defaultProviderOf(settings) || 'claude-cli';
      if (provider === 'claude-cli' || provider === 'codex-cli') {
        const picks = { ...(workbenchOf(settings).picks ?? {}) };
        if (model) {
          const before = pickOf(settings, provider);
          const allowed = !model.efforts || model.efforts.length === 0 || model.efforts.includes(before?.effort ?? '');
          const pick: ModelPick = { model: model.id, images: model.images === true };
          if (before?.effort && allowed) pick.effort = before.effort;
          picks[provider] = pick;
        } else delete picks[provider];
        return saveWorkbenchPicks(picks);
      }
      if (provider === 'gemini-api' || provider === 'openai-compat') {
        const given = settings.ai?.models;
        const models = { ...(given && typeof given === 'object' ? (given as Record<string, unknown>) : {}) };
        if (model) models[provider] = model.id;
        else delete models[provider];
        return get().saveSettings({ ...settings, ai: { ...settings.ai, models } });
      }
      return false;
    },
    async pickEffort(effort) {
      const settings = get().settings ?? {};
      const provider = defaultProviderOf(settings);
      const pick = pickOf(settings, provider);
      if (!pick) return false;
      return saveWorkbenchPicks({ ...(workbenchOf(settings).picks ?? {}), [provider]: { ...pick, effort } });
    },
  };
}

/** The default provider's choice as the menus and the guide show it. */
export function currentChoice(state: { settings: SettingsRecord | null; providers: ProviderStatus[] }) {
  const provider = defaultProviderOf(state.settings) || 'claude-cli';
  return { provider, choice: modelChoice(provider, statusOf(state.providers, provider), state.settings) };
}
