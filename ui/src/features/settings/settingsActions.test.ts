// The settings, trial, update and export actions on the whole page store over a scripted core.
import { describe, expect, it } from 'vitest';
import { globalTimers } from '../../pageEnv';
import { createPageStore } from '../../store';
import { scriptedCore, type CoreHandler } from '../../testing/scriptedCore';
import { AI_WORKING } from '../trial/trialSlice';
import { UPDATE_BLOCKED } from '../update/updateTexts';

const SAVED = {
  profile: { schoolYear: 2026, schoolName: '옛고등학교', teacherName: '김교사' },
  ai: { defaultProvider: 'claude-cli' },
  workbench: { model: 'deep', picks: { a: 1 }, guided: true, trayHinted: true, zoom: 125, lowfx: false },
};

function makeStore(table: Record<string, CoreHandler> = {}, options: { desktop?: boolean } = {}) {
  const core = scriptedCore({ settings_set: (args) => args?.next, ...table });
  const reloads: number[] = [];
  const store = createPageStore({
    client: core.client,
    storage: null,
    now: () => new Date(2026, 2, 9, 10).getTime(),
    randomBytes: (n) => new Uint8Array(n),
    setTitle: () => undefined,
    blurActive: () => undefined,
    ...globalTimers,
    writeClipboard: async () => true,
    desktop: options.desktop === true,
    reload: () => reloads.push(1),
  });
  store.setState({ settings: structuredClone(SAVED), app: { version: '0.8.8', trial: false } });
  const names = () => core.calls.map((c) => c.name);
  return { store, calls: core.calls, names, reloads, client: core.client };
}

const busy = { kind: 'turn' } as never;

describe('saving settings', () => {
  it('keeps the saved workbench values a check box does not touch, and missing ones missing', async () => {
    const { store, calls } = makeStore();
    await store.getState().saveWorkbench({ showSent: true });
    const sent = calls.at(-1)?.args?.next as typeof SAVED;
    expect(sent.workbench).toMatchObject({ ...SAVED.workbench, showSent: true, closeToTray: true, autoUpdate: true });
    expect(sent.profile).toEqual(SAVED.profile);

    store.setState({ settings: { profile: SAVED.profile } });
    await store.getState().saveWorkbench({ lowfx: true });
    const defaults = (calls.at(-1)?.args?.next as typeof SAVED).workbench;
    expect(defaults).toEqual({
      model: 'auto',
      lowfx: true,
      showSent: false,
      guided: false,
      closeToTray: true,
      memoShortcut: 'Ctrl+Alt+M',
      trayHinted: false,
      autoUpdate: true,
    });
  });

  it('a failed profile save leaves the page copy and tells why', async () => {
    const { store } = makeStore({
      settings_set: () => {
        throw '설정을 저장하지 못했습니다: 디스크가 가득 찼습니다';
      },
    });
    const before = store.getState().settings;
    expect(await store.getState().saveProfile({ schoolName: '가상고등학교' })).toBe(false);
    expect(store.getState().settings).toBe(before);
    expect(store.getState().notice?.message).toBe('설정을 저장하지 못했습니다: 디스크가 가득 찼습니다');
  });

  it('the memo shortcut answers its failure instead of a notice', async () => {
    const { store, calls } = makeStore({
      settings_set: (args) => {
        const next = args?.next as typeof SAVED & { workbench: { memoShortcut?: string } };
        if (next.workbench.memoShortcut === 'Ctrl+Alt+Q') throw '단축키를 등록하지 못했어요: Ctrl+Alt+Q';
        return next;
      },
    });
    expect(await store.getState().saveMemoShortcut('Ctrl+Alt+K')).toBeNull();
    expect(store.getState().settings?.workbench?.memoShortcut).toBe('Ctrl+Alt+K');
    expect((calls.at(-1)?.args?.next as typeof SAVED).workbench.zoom).toBe(125);
    expect(await store.getState().saveMemoShortcut('Ctrl+Alt+Q')).toBe('단축키를 등록하지 못했어요: Ctrl+Alt+Q');
    expect(store.getState().settings?.workbench?.memoShortcut).toBe('Ctrl+Alt+K');
    expect(store.getState().notice).toBeNull();
  });
});

describe('switching trial mode', () => {
  const trialSwitches = [
    ['enterTrial', false],
    ['leaveTrial', true],
    ['resetTrial', true],
  ] as const;

  it.each(trialSwitches)('%s only tells that AI work runs while it does', async (action, trial) => {
    const { store, names } = makeStore({ trial_open: () => null, trial_leave: () => null, trial_reset: () => null });
    store.setState({ app: { trial }, sheet: trial ? 'trial' : null, busy: { k: busy } });
    await store.getState()[action]();
    expect(store.getState().notice?.message).toBe(AI_WORKING);
    expect(names().filter((n) => n.startsWith('trial_'))).toEqual([]);
    expect(store.getState().sheet).toBe(trial ? 'trial' : null);
  });

  it('closes the sheet, tells, writes out pending saves before the command and reloads in a browser', async () => {
    const order: string[] = [];
    const { store, reloads, client } = makeStore({
      draft_save: () => order.push('draft_save'),
      trial_leave: () => order.push('trial_leave'),
    });
    store.setState({ app: { trial: true }, sheet: 'trial' });
    store.getState().debounceSave('draft', () => client.draftSave({} as never), 10_000);
    await store.getState().leaveTrial();
    expect(order).toEqual(['draft_save', 'trial_leave']);
    expect(store.getState().sheet).toBeNull();
    expect(store.getState().notice?.message).toBe('실제 자료로 다시 여는 중이에요…');
    expect(reloads).toEqual([1]);
  });

  it('in trial mode opening the trial asks nothing and shows the trial sheet; a refusal is shown', async () => {
    const { store, names, reloads } = makeStore({
      trial_open: () => {
        throw '이미 체험 모드예요.';
      },
    });
    store.setState({ app: { trial: true } });
    await store.getState().enterTrial();
    expect(store.getState().sheet).toBe('trial');
    expect(names()).not.toContain('trial_open');

    store.setState({ app: { trial: false }, sheet: null });
    await store.getState().enterTrial();
    expect(store.getState().notice?.message).toBe('이미 체험 모드예요.');
    expect(reloads).toEqual([]);
  });

  it('inside the desktop shell the core reopens the window, so the page does not reload', async () => {
    const { store, reloads } = makeStore({ trial_reset: () => null }, { desktop: true });
    store.setState({ app: { trial: true }, sheet: 'trial-reset' });
    await store.getState().resetTrial();
    expect(store.getState().notice?.message).toBe('체험 자료를 처음으로 되돌리는 중이에요…');
    expect(reloads).toEqual([]);
  });
});

describe('updates', () => {
  it('installs only a ready update with no AI work, and a failure offers the web site', async () => {
    const { store, names } = makeStore({
      update_install: () => {
        throw '받아 둔 새 버전이 없어요. 「새 버전 확인」을 눌러 주세요.';
      },
      'plugin:opener|open_url': () => null,
    });
    await store.getState().installUpdate();
    expect(names()).not.toContain('update_install');

    store.setState({ updateReady: { version: '0.9.0' }, busy: { k: busy } });
    expect(store.getState().updateBlockReason()).toBe(UPDATE_BLOCKED);
    await store.getState().installUpdate();
    expect(names()).not.toContain('update_install');

    store.setState({ busy: {} });
    await store.getState().installUpdate();
    expect(names()).toContain('update_install');
    expect(store.getState().updateInstalling).toBe(false);
    const notice = store.getState().notice;
    expect(notice?.message).toBe('받아 둔 새 버전이 없어요. 「새 버전 확인」을 눌러 주세요.');
    expect(notice?.actionLabel).toBe('웹사이트에서 직접 받기');
    notice?.action?.();
    await Promise.resolve();
    expect(names()).toContain('plugin:opener|open_url');
  });

  it('tells what the check found', async () => {
    const { store } = makeStore({ update_check: () => ({ current: '0.8.8', latest: '1.0.4', available: true }) });
    await store.getState().checkUpdate();
    expect(store.getState().notice?.message).toBe('새 버전 1.0.4를 받고 있어요. 다 받으면 위에 알려 드려요.');
  });
});

describe('exporting the data', () => {
  it('asks for a ZIP named by today, in the trial exports folder in trial mode, and counts what went', async () => {
    const { store, calls } = makeStore({
      'plugin:dialog|save': () => '/home/교사/내보내기.zip',
      export_zip: () => ({ path: '/home/교사/내보내기.zip', counts: { classes: 1, students: 3, notes: 7 } }),
    });
    await store.getState().exportData();
    expect(calls.find((c) => c.name === 'plugin:dialog|save')?.args).toEqual({
      options: {
        defaultPath: '미르담-내보내기-2026-03-09.zip',
        filters: [{ name: 'ZIP 압축 파일', extensions: ['zip'] }],
      },
    });
    expect(calls.find((c) => c.name === 'export_zip')?.args).toEqual({ input: { path: '/home/교사/내보내기.zip' } });
    expect(store.getState().notice?.message).toBe('내보냈어요: 반 1 · 학생 3 · 기록 7');

    store.setState({ app: { trial: true, trialExports: '/tmp/Mireudam-Trial/내보낸 파일' } });
    await store.getState().exportData();
    const asked = calls.filter((c) => c.name === 'plugin:dialog|save').at(-1)?.args?.options as { defaultPath: string };
    expect(asked.defaultPath).toBe('/tmp/Mireudam-Trial/내보낸 파일/미르담-내보내기-2026-03-09.zip');
  });

  it('a cancelled dialog exports nothing', async () => {
    const { store, names } = makeStore({ 'plugin:dialog|save': () => null, export_zip: () => ({}) });
    await store.getState().exportData();
    expect(names()).not.toContain('export_zip');
    expect(store.getState().notice).toBeNull();
  });
});
