import { describe, expect, it } from 'vitest';
import { globalTimers } from '../../pageEnv';
import { createPageStore } from '../../store';
import { scriptedCore, type CoreHandler } from '../../testing/scriptedCore';
import { makeStudent } from '../../testing/sliceKit';

function frame(table: Record<string, CoreHandler>, desktop: boolean) {
  const { client, calls } = scriptedCore(table);
  const zooms: number[] = [];
  const store = createPageStore({
    client,
    storage: null,
    now: () => 0,
    randomBytes: (n) => new Uint8Array(n),
    ...globalTimers,
    writeClipboard: async () => true,
    setTitle: () => undefined,
    blurActive: () => undefined,
    desktop,
    setPageZoom: (scale) => zooms.push(scale),
  });
  return { store, calls, zooms };
}

const settingsCore = (extra: Record<string, CoreHandler> = {}): Record<string, CoreHandler> => ({
  settings_set: (args) => args?.next,
  ...extra,
});

describe('zoom', () => {
  it('inside the desktop shell goes through the window, and a refused zoom is ignored', async () => {
    const { store, calls, zooms } = frame(
      settingsCore({
        window_control: () => {
          throw '데스크톱 창에서만 할 수 있어요.';
        },
      }),
      true,
    );
    store.setState({ settings: { workbench: { lowfx: true } } });
    await store.getState().zoomBy(1);
    await store.getState().zoomBy(1);
    expect(calls.filter((c) => c.name === 'window_control').map((c) => c.args)).toEqual([
      { input: { action: 'zoom', scale: 1.1 } },
      { input: { action: 'zoom', scale: 1.25 } },
    ]);
    expect(zooms).toEqual([]);
    expect(store.getState().settings?.workbench).toMatchObject({ zoom: 125, lowfx: true });
    expect(store.getState().notice?.message).toBe('화면 크기 125%');
  });

  it('in a browser zooms the page, leaves 100 out of the settings and follows a saved change', async () => {
    const { store, zooms } = frame(settingsCore(), false);
    store.setState({ settings: { workbench: { zoom: 150 } } });
    expect(zooms).toEqual([1.5]);
    await store.getState().changeZoom(100);
    expect(zooms).toEqual([1.5, 1]);
    // As the core receives it.
    const sent = JSON.parse(JSON.stringify(store.getState().settings));
    expect(sent.workbench).not.toHaveProperty('zoom');
    await store.getState().zoomBy(-1);
    expect(store.getState().zoomApplied).toBe(90);
  });
});

describe('next and previous student', () => {
  it('wraps, and without a selection starts at the first or the last', async () => {
    const { store } = frame({ draft_list: () => [], note_list: () => [] }, false);
    const students = [
      makeStudent('a', 2, 3, 1, '가'),
      makeStudent('b', 2, 3, 2, '나'),
      makeStudent('c', 2, 3, 3, '다'),
    ];
    store.setState({ students, selectedStudentId: null, classId: 'h' });
    await store.getState().previousStudent();
    expect(store.getState().selectedStudentId).toBe('c');
    await store.getState().nextStudent();
    expect(store.getState().selectedStudentId).toBe('a');
    store.setState({ selectedStudentId: null });
    await store.getState().nextStudent();
    expect(store.getState().selectedStudentId).toBe('a');
  });
});

describe('printing', () => {
  it.each([
    [true, [{ input: { action: 'print' } }], true],
    [false, [], false],
  ])('inside the desktop shell (%s) goes through the window', async (desktop, sent, printed) => {
    const { store, calls } = frame({ window_control: () => false }, desktop);
    expect(await store.getState().printThroughWindow()).toBe(printed);
    expect(calls.filter((c) => c.name === 'window_control').map((c) => c.args)).toEqual(sent);
  });

  it("shows the window's refusal", async () => {
    const { store } = frame(
      {
        window_control: () => {
          throw '인쇄하지 못했어요: 프린터가 없습니다';
        },
      },
      true,
    );
    expect(await store.getState().printThroughWindow()).toBe(true);
    expect(store.getState().notice?.message).toBe('인쇄하지 못했어요: 프린터가 없습니다');
  });
});
