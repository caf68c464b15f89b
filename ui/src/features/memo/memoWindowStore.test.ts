import { describe, expect, it } from 'vitest';
import { PLACE_KEY } from '../../lib/pageStorage';
import { deferred, scriptedCore, type CoreHandler } from '../../testing/scriptedCore';
import { makeClass, makeStudent } from '../../testing/sliceKit';
import { createMemoWindowStore } from './memoWindowStore';

// The memo window over a fake core: commands answered from a table, events fired by the test.
function memoWindow(table: Record<string, CoreHandler>, place: string | null = null) {
  const { client, calls, fire } = scriptedCore(table);
  const storage = {
    getItem: (key: string) => (key === PLACE_KEY && place ? JSON.stringify({ classId: place }) : null),
    setItem: () => undefined,
  };
  // 2026-04-01 00:30 local time.
  const store = createMemoWindowStore({ client, storage, now: () => new Date(2026, 3, 1, 0, 30).getTime() });
  client.onMemoShown(() => void store.getState().shown());
  return { store, calls, names: () => calls.map((c) => c.name), fire };
}

const homeroom = makeClass({ id: 'h', name: '2학년 3반', memberIds: ['a', 'b', 'd', 'e'] });
const other = makeClass({ id: 'o', name: '2학년 4반', memberIds: ['z'] });
const pupils: Record<string, unknown[]> = {
  h: [
    makeStudent('e', 2, 3, 5, '정하늘'),
    makeStudent('a', 2, 3, 1, '김가람'),
    makeStudent('d', 2, 3, 4, '최하늘'),
    makeStudent('b', 2, 3, 2, '이나래'),
  ],
  o: [makeStudent('z', 2, 4, 1, '오다인')],
};
const core = (extra: Record<string, CoreHandler> = {}): Record<string, CoreHandler> => ({
  class_list: () => [other, homeroom],
  student_list: (args) => pupils[(args?.query as { classId: string }).classId] ?? [],
  note_save: (args) => ({ id: `n${Math.random()}`, ...(args?.input as object) }),
  memo_close: () => null,
  ...extra,
});

describe('memo window', () => {
  it('saves one note per student in order, then closes with what it saved', async () => {
    const { store, calls } = memoWindow(core(), 'h');
    await store.getState().load();
    expect(store.getState().students.map((s) => s.no)).toEqual([1, 2, 4, 5]);
    expect(store.getState().status).toBe('2학년 3반 · 담임 반에 저장 · Enter 저장 · Esc 닫기');
    store.getState().type('가람, 나래 모둠 발표를 이끎');
    await store.getState().submit();
    const saves = calls.filter((c) => c.name === 'note_save').map((c) => c.args?.input as Record<string, unknown>);
    expect(saves.map((n) => n.studentId)).toEqual(['a', 'b']);
    // The PC's local day, even in the hours when the UTC date is still the day before.
    expect(saves[0]).toMatchObject({ date: '2026-04-01', evidence: '가람, 나래 모둠 발표를 이끎', domain: '행동' });
    expect(calls.at(-1)).toEqual({ name: 'memo_close', args: { saved: { classId: 'h', studentIds: ['a', 'b'] } } });
    expect(store.getState()).toMatchObject({ text: '', status: '김가람, 이나래에게 저장했어요 · 2학년 3반 · 담임 반' });
  });

  it('on "memo:shown" drops the choice, goes back to the default class and selects the text', async () => {
    const { store, fire } = memoWindow(core(), 'h');
    await store.getState().load();
    await store.getState().chooseClass('o');
    expect(store.getState().classId).toBe('o');
    store.getState().type('하늘 발표');
    await store.getState().chooseClass('h');
    await store.getState().submit();
    expect(store.getState().choice?.list.map((s) => s.id)).toEqual(['d', 'e']);
    await store.getState().chooseClass('o');
    store.setState({ choice: { list: [], found: [], text: 'x' } });
    const asked = store.getState().focusAsk;
    await fire('memo:shown');
    expect(store.getState()).toMatchObject({ classId: 'h', choice: null, selectText: true, text: '하늘 발표' });
    expect(store.getState().focusAsk).toBe(asked + 1);
  });

  it('with no class asks for no students and sends nothing on Enter', async () => {
    const { store, names } = memoWindow(core({ class_list: () => [] }));
    await store.getState().load();
    store.getState().type('2 발표');
    await store.getState().submit();
    expect(names()).toEqual(['class_list']);
    expect(store.getState().status).toBe('반이 아직 없어요. 미르담에서 반을 먼저 만들어 주세요.');
  });

  it('sends nothing for a second submit while the first save runs', async () => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const { store, names } = memoWindow(
      core({ note_save: async (args) => (await held, { id: 'n', ...(args?.input as object) }) }),
      'h',
    );
    await store.getState().load();
    store.getState().type('2 발표');
    const first = store.getState().submit();
    await store.getState().submit();
    await store.getState().pick(1);
    expect(store.getState().saving).toBe(true);
    release();
    await first;
    expect(names().filter((n) => n === 'note_save')).toHaveLength(1);
  });

  it('stops at a failed save, keeps the line and the notes before it, and stays open', async () => {
    const { store, names } = memoWindow(
      core({
        note_save: (args) => {
          if ((args?.input as { studentId: string }).studentId === 'b')
            throw '학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.';
          return { id: 'n' };
        },
      }),
      'h',
    );
    await store.getState().load();
    store.getState().type('가람, 나래, 다온 발표');
    await store.getState().submit();
    expect(names().filter((n) => n === 'note_save')).toHaveLength(2);
    expect(names()).not.toContain('memo_close');
    expect(store.getState()).toMatchObject({
      text: '가람, 나래, 다온 발표',
      saving: false,
      status: '학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.',
    });
  });

  it('picks a candidate with the stored line, after those found before', async () => {
    const { store, calls } = memoWindow(core(), 'h');
    await store.getState().load();
    store.getState().type('가람, 하늘 모둠 발표를 이끎');
    await store.getState().submit();
    expect(store.getState().status).toBe('누구인가요? 숫자키 1·2로 고르세요.');
    store.setState({ text: '가람, 하늘 모둠 발표를 이끎 (typed since)' });
    await store.getState().pick(2);
    const saves = calls.filter((c) => c.name === 'note_save').map((c) => c.args?.input as Record<string, unknown>);
    expect(saves.map((n) => [n.studentId, n.evidence])).toEqual([
      ['a', '가람, 하늘 모둠 발표를 이끎'],
      ['e', '가람, 하늘 모둠 발표를 이끎'],
    ]);
  });

  it('closes with saved null and shows a failed load in the status line', async () => {
    const { store, calls } = memoWindow(
      core({
        student_list: () => {
          throw '반을 찾을 수 없습니다.';
        },
      }),
      'h',
    );
    await store.getState().load();
    expect(store.getState().status).toBe('반을 찾을 수 없습니다.');
    store.getState().type('메모');
    await store.getState().close();
    expect(calls.at(-1)).toEqual({ name: 'memo_close', args: { saved: null } });
    expect(store.getState().text).toBe('');
  });
  it('keeps the keys typed as soon as the window is called up, before its reload or its event', async () => {
    // Called up after a class was made: the line and Enter come while the class list is on its way.
    let classes: unknown[] = [];
    const answer = deferred<unknown>();
    let slow = false;
    const { store, calls, fire } = memoWindow(core({ class_list: () => (slow ? answer.promise : classes) }), 'h');
    await store.getState().load();
    expect(store.getState().cls).toBeNull();
    classes = [other, homeroom];
    slow = true;
    const focusing = store.getState().focused();
    store.getState().type('2 발표를 이끎');
    const entered = store.getState().submit();
    // "memo:shown" arrives after the keys: it must not select them for the next key to replace.
    await fire('memo:shown');
    expect(store.getState()).toMatchObject({ selectText: false, text: '2 발표를 이끎' });
    answer.resolve(classes);
    await Promise.all([focusing, entered]);
    const saves = calls.filter((c) => c.name === 'note_save').map((c) => c.args?.input as Record<string, unknown>);
    expect(saves).toEqual([expect.objectContaining({ studentId: 'b', evidence: '2 발표를 이끎' })]);
    expect(store.getState().text).toBe('');
  });

  it('selects the line left from the last use when "memo:shown" comes before any key', async () => {
    const { store, fire } = memoWindow(core(), 'h');
    await store.getState().load();
    store.getState().type('남은 글');
    await store.getState().focused();
    await fire('memo:shown');
    expect(store.getState()).toMatchObject({ selectText: true, text: '남은 글' });
  });
});
