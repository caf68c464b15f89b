// The frame's slice: the start of the page (settings, sections, lint rules and classes in
// parallel, the event subscriptions, the optional reads that never stop the start, the class to
// open), the one modal sheet at a time and the confirmation over it, the copy sheet for a refused
// clipboard, the right panel's state, and the pending saves that quitting or restoring a version
// first writes out. A failure of the start's required steps ends in `bootError`, shown by the
// frame instead of the work.
import { orAbsent } from '../../bridge/absent';
import { normalizeError } from '../../bridge/errors';
import type { AppInfo, SettingsRecord, UpdateInfo, WorkbenchBlock } from '../../bridge/records';
import { compileLintRules, type CompiledLintRuleSet } from '../../lib/lint';
import { readPlace } from '../../lib/pageStorage';
import { BUILT_IN_SECTIONS, sectionsFromCatalog, type SectionInfo, type SectionKey } from '../../lib/sections';
import { workbenchOf } from '../../lib/workbenchSettings';
import type { PageEnv, TimerId } from '../../pageEnv';
import type { PageStore, SliceContext } from '../../store';
import { startClass } from '../classes';
import { canChat } from '../connection';
import type { ChatProgress } from '../aiWork';

export const REQUIRED_UPDATE = '꼭 필요한 업데이트예요. 위의 「다시 시작해서 업데이트」를 눌러 주세요.';
export const FLUSH_LIMIT_MS = 3000;

export type SheetName =
  | 'onboard'
  | 'settings'
  | 'class'
  | 'student'
  | 'copy'
  | 'guide'
  | 'trial'
  | 'trial-reset'
  | 'ailog'
  | 'keys'
  | 'prepared'
  | 'neis'
  | 'batch'
  | 'files'
  | 'move'
  | 'file'
  | 'search'
  | 'replace'
  | 'consent'
  | 'scan';
/** The part of the settings sheet to show first. */
export type SettingsFocus = 'roster' | 'delete';

export interface Confirmation {
  title: string;
  body: string;
  ok: string;
  run: () => void;
}

export interface ShellFields {
  booted: boolean;
  bootError: string | null;
  sections: Record<SectionKey, SectionInfo>;
  lintRules: CompiledLintRuleSet | null;
  app: AppInfo | null;
  updateReady: UpdateInfo | null;
  sheet: SheetName | null;
  confirm: Confirmation | null;
  copyText: string;
  settingsFocus: SettingsFocus | null;
  // What the centre shows: one student's work, the whole class or a general conversation.
  view: 'student' | 'room' | 'general';
  rightTab: 'record' | 'shelf';
  // The right panel as a drawer (narrow layouts), and hidden altogether.
  panelOpen: boolean;
  panelHidden: boolean;
}

/** What a sheet opens on, beside its name: the text of the copy sheet, the settings' first part. */
export interface SheetExtra {
  copyText?: string;
  settingsFocus?: SettingsFocus;
}

export interface ShellActions {
  bootPage(): Promise<void>;
  openSheet(sheet: SheetName, extra?: SheetExtra): void;
  closeSheet(force?: boolean): void;
  askConfirm(title: string, body: string, ok: string, run: () => void): void;
  // A sheet asks once, when it opens, which of its parts to show first.
  takeSettingsFocus(): SettingsFocus | null;
  /** Saves workbench changes over the saved settings; a failure is reported. */
  saveWorkbench(changes: WorkbenchBlock): Promise<void>;
  /** Copies text and shows `success`, or opens the copy sheet when the clipboard refused. */
  copyWithNotice(text: string, success: string): Promise<void>;
  debounceSave(id: string, save: () => Promise<unknown> | void, delay: number): void;
  /** Keeps a save waiting without a timer: it runs when pending saves are flushed (quitting,
   *  restoring a version), unless a save of the same id replaces or cancels it first. */
  holdSave(id: string, save: () => Promise<unknown> | void): void;
  cancelSave(id: string): void;
  trackSave(running: Promise<unknown>): void;
  // Resolves once every waiting and running save settled, or after `limitMs`.
  flushPendingSaves(limitMs?: number): Promise<void>;
  chooseRightTab(tab: 'record' | 'shelf'): void;
  /** What the centre shows. */
  showView(view: ShellFields['view']): void;
  /** The record tab of the right panel, shown (and opened as a drawer in narrow layouts). */
  showRecordPanel(): void;
  /** The right panel hidden or shown again (F10); `hidden` undefined flips it. */
  hidePanel(hidden?: boolean): void;
  togglePanel(): void;
  closePanel(): void;
  cancelConfirm(): void;
}

export type ShellSlice = ShellFields & ShellActions;

function pendingSaves(env: PageEnv) {
  const waiting = new Map<string, { timer?: TimerId; save: () => Promise<unknown> | void }>();
  const stopTimer = (timer: TimerId | undefined) => {
    if (timer !== undefined) env.clearTimer(timer);
  };
  const inFlight = new Set<Promise<unknown>>();

  const track = (running: Promise<unknown>) => {
    const settled = running.then(
      () => undefined,
      () => undefined,
    );
    inFlight.add(settled);
    void settled.then(() => inFlight.delete(settled));
  };
  const run = (id: string) => {
    const entry = waiting.get(id);
    if (!entry) return;
    waiting.delete(id);
    stopTimer(entry.timer);
    try {
      const result = entry.save();
      if (result) track(result);
    } catch {
      // A save reports its own failure; it never stops the others.
    }
  };

  return {
    debounceSave(id: string, save: () => Promise<unknown> | void, delay: number) {
      stopTimer(waiting.get(id)?.timer);
      waiting.set(id, { save, timer: env.setTimer(() => run(id), delay) });
    },
    holdSave(id: string, save: () => Promise<unknown> | void) {
      stopTimer(waiting.get(id)?.timer);
      waiting.set(id, { save });
    },
    cancelSave(id: string) {
      stopTimer(waiting.get(id)?.timer);
      waiting.delete(id);
    },
    trackSave: track,
    async flushPendingSaves(limitMs = FLUSH_LIMIT_MS) {
      env.blurActive();
      for (const id of [...waiting.keys()]) run(id);
      let timer: TimerId | undefined;
      const limit = new Promise<void>((resolve) => {
        timer = env.setTimer(resolve, limitMs);
      });
      await Promise.race([Promise.all([...inFlight]).then(() => undefined), limit]);
      env.clearTimer(timer);
    },
  };
}

export function createShellSlice({ set, get, env }: SliceContext): ShellSlice {
  const client = env.client;
  let started = false;

  // A prepared update ("update:ready", or update_status at start); a required one is announced
  // once per version.
  const takeReadyUpdate = (update: UpdateInfo | null) => {
    if (!update || typeof update !== 'object') return;
    const before = get().updateReady?.version;
    set({ updateReady: update });
    if (update.required === true && update.version !== before) get().notify(REQUIRED_UPDATE);
  };

  const subscribe = () => {
    client.onChatProgress((event) => get().takeChatProgress(event as ChatProgress));
    client.onAiConnectDone((done) => void get().takeConnectDone(done));
    client.onAiSetup((run) => void get().takeSetupEvent(run));
    client.onMemoSaved(async (saved) => {
      if (!saved || saved.classId !== get().classId) return;
      for (const id of saved.studentIds ?? []) await get().reloadStudentNotes(id);
    });
    client.onSettingsChanged((settings) => get().takeSettings(settings));
    client.onUpdateReady(takeReadyUpdate);
    client.onQuitRequested(() => void get().quitApp());
  };

  // The first status read; the AI step picks a signed-in account once it is back.
  let firstStatus: Promise<unknown> = Promise.resolve();
  const openAiStep = (reconnect: boolean) => {
    get().openOnboarding({ step: 'ai', ...(reconnect ? { reconnect } : {}) });
    void firstStatus.then(() => get().autoPickProvider());
  };

  const optionalReads = () => {
    firstStatus = get().refreshProviders(false);
    orAbsent(client.appInfo(), null).then(
      (app) => {
        if (!app) return;
        set({ app });
        env.setTitle(app.trial === true ? '미르담 · 체험' : '미르담');
      },
      (error: unknown) => get().reportError(error),
    );
    orAbsent(client.updateStatus(), null).then(takeReadyUpdate, () => undefined);
    void get().readOcr();
    void get().readScanStatus();
  };

  const afterStart = async (settings: SettingsRecord | null) => {
    const provider = settings?.ai?.defaultProvider ?? '';
    if (!canChat(provider)) {
      openAiStep(true);
      return;
    }
    const workbench = workbenchOf(settings);
    if (workbench.guided) return;
    get().openSheet('guide');
    const next = { ...settings, workbench: { ...workbench, guided: true } };
    await client.settingsSet(next);
    get().takeSettings(next);
  };

  return {
    booted: false,
    bootError: null,
    sections: { ...BUILT_IN_SECTIONS },
    lintRules: null,
    app: null,
    updateReady: null,
    sheet: null,
    confirm: null,
    copyText: '',
    settingsFocus: null,
    view: 'student',
    rightTab: 'record',
    panelOpen: false,
    panelHidden: false,

    async bootPage() {
      if (started) return;
      started = true;
      try {
        const [settings, sections, rules, classes] = await Promise.all([
          client.settingsGet(),
          orAbsent(client.sectionsList(), null),
          orAbsent(client.lintRules(), null),
          client.classList(),
        ]);
        get().takeSettings(settings);
        get().takeClasses(Array.isArray(classes) ? classes : []);
        set({
          sections: sectionsFromCatalog(sections),
          lintRules: rules && Array.isArray(rules.rules) ? compileLintRules(rules) : null,
        });
        subscribe();
        optionalReads();
        const all = get().classes;
        if (all.length === 0) {
          set({ booted: true });
          openAiStep(false);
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
    openSheet(sheet, extra = {}) {
      if (extra.copyText !== undefined) set({ copyText: extra.copyText });
      if (extra.settingsFocus !== undefined) set({ settingsFocus: extra.settingsFocus });
      set({ sheet });
    },
    closeSheet(force = false) {
      const { sheet, onboarding } = get();
      if (!sheet) return;
      // The first onboarding must be finished, not dismissed.
      if (sheet === 'onboard' && !force && !onboarding.reconnect) return;
      set({ sheet: null });
    },
    // The confirmation lies over whatever sheet is open, so it is a field of its own.
    askConfirm(title, body, ok, run) {
      set({ confirm: { title, body, ok, run } });
    },
    takeSettingsFocus() {
      const focus = get().settingsFocus;
      if (focus !== null) set({ settingsFocus: null });
      return focus;
    },
    // The workbench block merged over the saved one; a failure is reported and the page goes on.
    async saveWorkbench(changes) {
      const settings = get().settings ?? {};
      await get().saveSettings({ ...settings, workbench: { ...workbenchOf(settings), ...changes } });
    },
    async copyWithNotice(text, success) {
      if (await env.writeClipboard(text)) get().notify(success);
      else get().openSheet('copy', { copyText: text });
    },
    chooseRightTab(tab) {
      set({ rightTab: tab });
    },
    showView(view) {
      set({ view });
    },
    showRecordPanel() {
      set({ rightTab: 'record', panelHidden: false, panelOpen: true });
    },
    hidePanel(hidden) {
      set({ panelHidden: hidden ?? !get().panelHidden });
    },
    togglePanel() {
      set({ panelOpen: !get().panelOpen });
    },
    closePanel() {
      set({ panelOpen: false });
    },
    cancelConfirm() {
      set({ confirm: null });
    },
    ...pendingSaves(env),
  };
}

// When AI work ends, the usage gauges are refreshed quietly.
export function watchAiWork(store: PageStore, env: PageEnv): void {
  let working = false;
  store.subscribe((state) => {
    const now = state.isAiWorking();
    if (working && !now) env.client.aiUsageRefresh().catch(() => undefined);
    working = now;
  });
}
