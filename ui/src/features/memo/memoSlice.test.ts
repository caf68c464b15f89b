import { describe, expect, it } from 'vitest';
import { globalTimers } from '../../pageEnv';
import { createPageStore } from '../../store';
import { scriptedCore, type CoreHandler } from '../../testing/scriptedCore';
import { makeClass, makeStudent } from '../../testing/sliceKit';

function pageWith(table: Record<string, CoreHandler>) {
  const { client, calls } = scriptedCore(table);
  const store = createPageStore({
    client,
    storage: null,
    now: () => new Date(2026, 3, 1, 8, 0).getTime(),
    randomBytes: (n) => new Uint8Array(n),
    ...globalTimers,
    writeClipboard: async () => true,
    setTitle: () => undefined,
    blurActive: () => undefined,
  });
  const students = [makeStudent('a', 2, 3, 1, '김가람'), makeStudent('b', 2, 3, 2, '이나래')];
  store.setState({
    classes: [makeClass({ id: 'h', name: '2학년 3반', memberIds: ['a', 'b'] })],
    classId: 'h',
    students,
    notes: [{ id: 'old', studentId: 'a' }],
    memoOpen: true,
    memoSeed: '김가람',
  });
  return { store, calls, students };
}

let next = 0;
const saveNote: CoreHandler = (args) => ({ id: `n${++next}`, ...(args?.input as object) });

describe('saveMemos', () => {
  it('adds the notes, closes the pop-up and undoes them one by one', async () => {
    const { store, calls, students } = pageWith({ note_save: saveNote, note_delete: () => null });
    expect(await store.getState().saveMemos(students, '수업 중 질문을 많이 함')).toBe(true);
    const added = store.getState().notes.slice(1);
    expect(added.map((n) => [n.studentId, n.domain, n.date])).toEqual([
      ['a', '행동', '2026-04-01'],
      ['b', '행동', '2026-04-01'],
    ]);
    expect(store.getState()).toMatchObject({ memoOpen: false, memoSeed: '' });
    const notice = store.getState().notice;
    expect(notice).toMatchObject({ message: '김가람, 이나래에게 저장했어요', actionLabel: '되돌리기' });
    notice?.action?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.filter((c) => c.name === 'note_delete').map((c) => c.args)).toEqual(added.map((n) => ({ id: n.id })));
    expect(store.getState().notes.map((n) => n.id)).toEqual(['old']);
  });

  it('reports a failure, keeps the notes saved before it and stays open', async () => {
    const { store, students } = pageWith({
      note_save: (args) => {
        if ((args?.input as { studentId: string }).studentId === 'b') throw '학생을 찾을 수 없습니다.';
        return saveNote(args);
      },
    });
    expect(await store.getState().saveMemos(students, '발표함')).toBe(false);
    expect(store.getState().notes.map((n) => n.studentId)).toEqual(['a', 'a']);
    expect(store.getState()).toMatchObject({
      memoOpen: true,
      notice: { message: '학생을 찾을 수 없습니다.', tone: 'err' },
    });
  });
});
