// The start of the page: the settings, sections, lint rules and classes in parallel, the event
// subscriptions, the optional reads that never stop the start, and the class to open. Any
// failure of the required steps ends in `bootError`, shown by the frame instead of the work.
import { normalizeError } from '../../bridge/errors';
import { compileLintRules, type LintRuleSet } from '../../lib/lint';
import type { PageState } from '../../store';
import { orAbsent } from '../../bridge/absent';
import { startClass } from '../classes/classData';
import { readPlace } from '../../lib/pageStorage';
import { sectionsFromCatalog } from '../../lib/sections';
import { workbenchOf } from '../../lib/workbenchSettings';
import type { SliceContext } from '../../pageEnv';
import type { ClassRecord } from '../../bridge/records';

const GUIDED_PROVIDERS = ['claude-cli', 'codex-cli', 'gemini-api', 'openai-compat'];
export const REQUIRED_UPDATE = '꼭 필요한 업데이트예요. 위의 「다시 시작해서 업데이트」를 눌러 주세요.';

export interface BootActions {
  bootPage(): Promise<void>;
}

type Settings = Record<string, unknown> & {
  ai?: { defaultProvider?: string };
  workbench?: Record<string, unknown>;
};

export function bootActions({ set, get, env }: SliceContext<PageState>): BootActions {
  const client = env.client;
  let started = false;

  // A prepared update ("update:ready", or update_status at start); a required one is announced
  // once per version.
  const takeReadyUpdate = (update: Record<string, unknown> | null) => {
    if (!update || typeof update !== 'object') return;
    const before = get().updateReady?.version;
    set({ updateReady: update });
    if (update.required === true && update.version !== before) get().notify(REQUIRED_UPDATE);
  };

  const subscribe = () => {
    client.onChatProgress(() => {
      // Progress of AI work lands in its busy entry once AI work runs in this page.
    });
    client.onMemoSaved<{ classId?: string; studentIds?: string[] }>(async (saved) => {
      if (!saved || saved.classId !== get().classId) return;
      for (const id of saved.studentIds ?? []) await get().reloadStudentNotes(id);
    });
    client.onSettingsChanged<Settings>((settings) => set({ settings }));
    client.onUpdateReady<Record<string, unknown>>(takeReadyUpdate);
  };

  const optionalReads = () => {
    orAbsent(client.aiProviderStatus<unknown[]>({ refresh: false }), null).then(
      (providers) => {
        if (Array.isArray(providers)) set({ providers });
      },
      (error: unknown) => get().reportError(error),
    );
    orAbsent(client.ocrAvailable<boolean>(), false).then(
      (ocr) => set({ ocr: ocr === true }),
      () => undefined,
    );
    orAbsent(client.appInfo<Record<string, unknown>>(), null).then(
      (app) => {
        if (!app) return;
        set({ app });
        env.setTitle(app.trial === true ? '미르담 · 체험' : '미르담');
      },
      (error: unknown) => get().reportError(error),
    );
    orAbsent(client.updateStatus<Record<string, unknown> | null>(), null).then(takeReadyUpdate, () => undefined);
  };

  const afterStart = async (settings: Settings | null) => {
    const provider = settings?.ai?.defaultProvider ?? '';
    if (!GUIDED_PROVIDERS.includes(provider)) {
      get().openSheet('onboard', { onb: { step: 'ai', reconnect: true } });
      return;
    }
    const workbench = workbenchOf(settings);
    if (workbench.guided) return;
    get().openSheet('guide');
    const next = { ...settings, workbench: { ...workbench, guided: true } };
    await client.settingsSet(next);
    set({ settings: next });
  };

  return {
    async bootPage() {
      if (started) return;
      started = true;
      try {
        const [settings, sections, rules, classes] = await Promise.all([
          client.settingsGet<Settings>(),
          orAbsent(client.sectionsList<unknown>(), null),
          orAbsent(client.lintRules<LintRuleSet | null>(), null),
          client.classList<ClassRecord[]>(),
        ]);
        set({
          settings,
          sections: sectionsFromCatalog(sections),
          rules: rules && Array.isArray(rules.rules) ? compileLintRules(rules) : null,
          classes: Array.isArray(classes) ? classes : [],
        });
        subscribe();
        optionalReads();
        const all = get().classes;
        if (all.length === 0) {
          set({ booted: true });
          get().openSheet('onboard', { onb: { step: 'ai' } });
          return;
        }
        const place = readPlace(env.storage);
        const cls = startClass(all, place.classId);
        if (cls) await get().loadClass(cls.id, cls.id === place.classId ? place.studentId : null);
        set({ booted: true });
        await afterStart(settings);
      } catch (error) {
        set({ booted: true, bootError: normalizeError(error).message });
      }
    },
  };
}
