import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClient } from '../../bridge/client';
import type { Transport } from '../../bridge/transport';
import type { DraftRecord as Draft, DraftVersion } from '../../bridge/records';
import { globalTimers, writeClipboard } from '../../pageEnv';
import { createPageStore, type PageStore } from '../../store';
import { CHANGED_ELSEWHERE, DRAFT_SAVE_DELAY_MS, NOTHING_TO_UNDO } from './draftsSlice';
import { REVISION_CONFLICT } from '../../bridge/errors';

type Args = Record<string, unknown>;

// A core holding drafts in memory the way the draft commands keep them: the current text, and a
// version appended for every snapshot and every restore.
function draftCore() {
  const drafts = new Map<string, Draft>();
  const calls: Array<{ name: string; input: Args }> = [];
  const failNext: { sentence: string | null } = { sentence: null };
  let serial = 0;
  const version = (text: string, source: string): DraftVersion => ({
    id: `v${++serial}`,
    at: new Date(Date.UTC(2026, 3, 1, 0, serial)).toISOString(),
    text,
    source,
  });
  const table: Record<string, (args: Args) => unknown> = {
    draft_save: ({ input }) => {
      const { studentId, sectionKey, classId, text, source, snapshot, expectedRev } = input as {
        studentId: string;
        sectionKey: string;
        classId?: string;
        text: string;
        source: string;
        snapshot: boolean;
        expectedRev?: number;
      };
      const key = `${studentId}:${sectionKey}:${classId ?? ''}`;
      const draft: Draft = drafts.get(key) ?? {
        id: `d${++serial}`,
        studentId,
        sectionKey,
        ...(classId ? { classId } : {}),
        versions: [],
      };
      if (expectedRev !== undefined && expectedRev !== draft.rev) throw REVISION_CONFLICT;
      const next = { ...draft, rev: (draft.rev ?? 0) + 1, current: text, versions: [...(draft.versions ?? [])] };
      if (snapshot) next.versions.push(version(text, source));
      drafts.set(key, next);
      return structuredClone(next);
    },
    draft_restore_version: ({ input }) => {
      const { draftId, versionId } = input as Record<string, string>;
      const [key, draft] = [...drafts.entries()].find(([, d]) => d.id === draftId) ?? [];
      const found = draft?.versions?.find((v) => v.id === versionId);
      if (!key || !draft || !found) throw '해당 버전을 찾을 수 없습니다.';
      const next = { ...draft, current: found.text, versions: [...draft.versions!, version(found.text, found.source)] };
      drafts.set(key, next);
      return structuredClone(next);
    },
    draft_list: () =>
      [...drafts.values()].map(({ versions, ...summary }) => ({ ...summary, versionCount: versions?.length ?? 0 })),
    draft_get: ({ key }) => {
      const { studentId, sectionKey, classId } = key as Record<string, string | undefined>;
      return structuredClone(drafts.get(`${studentId}:${sectionKey}:${classId ?? ''}`) ?? null);
    },
    class_levels_set: (args) => ({ ...homeroom, levels: { s1: args.level as string } }),
    note_delete: () => null,
  };
  const transport: Transport = {
    invoke: async (name, args) => {
      const input = ((args as Args | undefined)?.input ?? args ?? {}) as Args;
      calls.push({ name, input });
      if (failNext.sentence && name === 'draft_save') {
        const sentence = failNext.sentence;
        failNext.sentence = null;
        throw sentence;
      }
      const handler = table[name];
      if (!handler) throw `Command ${name} not found`;
      return handler((args ?? {}) as Args);
    },
    invokeBytes: async () => new ArrayBuffer(0),
    invokeRaw: async () => null,
    listen: async () => () => undefined,
  };
  return { client: createClient(transport), calls, drafts, failNext, table };
}

const homeroom = {
  id: 'cA',
  name: '2학년 3반',
  kind: 'homeroom',
  schoolYear: 2026,
  grade: 2,
  ban: 3,
  memberIds: ['s1', 's2'],
};
const subject = {
  id: 'cS',
  name: '문학',
  kind: 'subject',
  schoolYear: 2026,
  grade: 2,
  subject: '문학',
  memberIds: ['s1'],
};
const students = [
  { id: 's1', name: '가온', schoolYear: 2026, grade: 2, ban: 3, no: 1 },
  { id: 's2', name: '나은', schoolYear: 2026, grade: 2, ban: 3, no: 2 },
];

function setup(openClass: 'cA' | 'cS' = 'cA') {
  const core = draftCore();
  const store: PageStore = createPageStore({
    client: core.client,
    storage: null,
    now: () => Date.UTC(2026, 3, 1),
    randomBytes: (n) => new Uint8Array(n),
    setTitle: () => undefined,
    blurActive: () => undefined,
    ...globalTimers,
    writeClipboard,
  });
  store.setState({
    classes: [homeroom, subject] as never,
    classId: openClass,
    students: openClass === 'cA' ? students : [students[0]!],
    selectedStudentId: 's1',
  });
  const state = () => store.getState();
  const draft = (sec = 'behavior') => state().drafts[`s1:${sec}`] as Draft | undefined;
  const saves = () => core.calls.filter((call) => call.name === 'draft_save').map((call) => call.input);
  // Versions arranged through draft_save, as a drafting run and the teacher would leave them.
  const arrange = async (versions: Array<[string, string]>) => {
    for (const [source, text] of versions) {
      const saved = await core.client.draftSave({
        studentId: 's1',
        sectionKey: 'behavior',
        text,
        source: source as 'manual',
        snapshot: true,
      });
      state().mergeDraft(saved as never);
    }
    core.calls.length = 0;
  };
  return { store, core, state, draft, saves, arrange };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('typing and leaving the record editor', () => {
  it('saves the text a second after the last key without a version, and one version on leaving', async () => {
    const { state, draft, saves, arrange } = setup();
    await arrange([['ai', '처음 글.']]);
    state().typeDraftText('s1', 'behavior', '처음 글. 더');
    await vi.advanceTimersByTimeAsync(600);
    state().typeDraftText('s1', 'behavior', '처음 글. 더 씀');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS - 1);
    expect(saves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toEqual([expect.objectContaining({ text: '처음 글. 더 씀', source: 'manual', snapshot: false })]);
    expect(draft()?.current).toBe('처음 글. 더 씀');
    expect(draft()?.versions).toHaveLength(1);

    await state().leaveDraftText('s1', 'behavior', '처음 글. 더 씀');
    expect(draft()?.versions).toHaveLength(2);
    await state().leaveDraftText('s1', 'behavior', '처음 글. 더 씀');
    expect(saves()).toHaveLength(2);
  });

  it('drops the waiting autosave when the field is left', async () => {
    const { state, saves, arrange } = setup();
    await arrange([['ai', '글.']]);
    state().typeDraftText('s1', 'behavior', '글. 고침');
    await state().leaveDraftText('s1', 'behavior', '글. 고침');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS * 2);
    expect(saves()).toEqual([expect.objectContaining({ text: '글. 고침', snapshot: true })]);
  });

  it('sends a leave that comes while the same text is still being saved only once', async () => {
    // Quitting blurs the editor again while the save of the first blur has not answered yet.
    const { state, draft, saves, arrange } = setup();
    await arrange([['ai', '글.']]);
    await Promise.all([
      state().leaveDraftText('s1', 'behavior', '글. 고침'),
      state().leaveDraftText('s1', 'behavior', '글. 고침'),
    ]);
    expect(saves()).toEqual([expect.objectContaining({ text: '글. 고침', snapshot: true })]);
    expect(draft()?.versions).toHaveLength(2);
    expect(state().notice?.message).not.toBe(CHANGED_ELSEWHERE);
  });

  it('sends an autosave that comes while the last one is unanswered after it, against its revision', async () => {
    const { core, state, draft, saves, arrange } = setup();
    await arrange([['ai', '글.']]);
    const save = core.table.draft_save!;
    core.table.draft_save = (args) => new Promise((resolve) => setTimeout(() => resolve(save(args)), 3000));
    state().typeDraftText('s1', 'behavior', '글. 하나');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS);
    state().typeDraftText('s1', 'behavior', '글. 하나 둘');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS + 6000);
    expect(saves().map((input) => [input.text, input.expectedRev])).toEqual([
      ['글. 하나', 1],
      ['글. 하나 둘', 2],
    ]);
    expect(draft()?.current).toBe('글. 하나 둘');
    expect(state().notice?.message).not.toBe(CHANGED_ELSEWHERE);
  });

  it('saves without a version when the text went back to the last version after an autosave', async () => {
    const { state, draft, saves, arrange } = setup();
    await arrange([['ai', '글.']]);
    state().typeDraftText('s1', 'behavior', '글. 잠깐');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS);
    await state().leaveDraftText('s1', 'behavior', '글.');
    expect(saves().map((input) => [input.text, input.snapshot])).toEqual([
      ['글. 잠깐', false],
      ['글.', false],
    ]);
    expect(draft()?.current).toBe('글.');
    expect(draft()?.versions).toHaveLength(1);
  });

  it('shows the core sentence of a failed save and keeps the store as it was', async () => {
    const { state, core, draft, arrange } = setup();
    await arrange([['ai', '글.']]);
    core.failNext.sentence = '확정은 「확정」 확인 창에서만 할 수 있습니다.';
    expect(await state().saveDraftText('s1', 'behavior', '새 글.', true)).toBe(false);
    expect(state().notice).toMatchObject({ message: '확정은 「확정」 확인 창에서만 할 수 있습니다.', tone: 'err' });
    expect(draft()?.current).toBe('글.');
  });

  it('starts a draft for a section without one only for a text worth keeping', async () => {
    const { state, saves } = setup('cS');
    expect(await state().saveIfChanged('s1', 'subject_detail', '   ')).toBe(false);
    expect(saves()).toEqual([]);
    await state().saveIfChanged('s1', 'subject_detail', '작품을 깊이 읽음.');
    expect(saves()).toEqual([expect.objectContaining({ classId: 'cS', snapshot: true })]);
    expect(state().drafts['s1:subject_detail']).toMatchObject({ classId: 'cS', current: '작품을 깊이 읽음.' });
  });
});

describe('putting drafts back', () => {
  const history: Array<[string, string]> = [
    ['ai', 'A'],
    ['manual', 'A2'],
    ['ai', 'B'],
    ['manual', 'A2'],
  ];

  it('puts an earlier draft in and undoes it back to the text before', async () => {
    const { state, draft, core, arrange } = setup();
    await arrange(history);
    const b = draft()!.versions![2]!;
    await state().useDraftVersion('s1', 'behavior', b.id, 2);
    expect(core.calls.map((call) => call.name)).toEqual(['draft_restore_version']);
    expect(draft()?.current).toBe('B');
    const notice = state().notice!;
    expect([notice.message, notice.actionLabel]).toEqual(['생기부에 초안 2 넣었어요', '되돌리기']);
    notice.action!();
    await vi.advanceTimersByTimeAsync(0);
    expect(draft()?.current).toBe('A2');
    expect(state().notice?.message).toBe('되돌렸어요');
  });

  it('keeps a text typed since the last version as a version of its own first', async () => {
    const { state, draft, saves, arrange } = setup();
    await arrange(history);
    state().typeDraftText('s1', 'behavior', 'A2 더 고침');
    const a = draft()!.versions![0]!;
    await state().useDraftVersion('s1', 'behavior', a.id, 1);
    expect(saves().map((input) => [input.text, input.snapshot])).toEqual([
      ['A2 더 고침', false],
      ['A2 더 고침', true],
    ]);
    expect(draft()?.current).toBe('A');
    state().notice!.action!();
    await vi.advanceTimersByTimeAsync(0);
    expect(draft()?.current).toBe('A2 더 고침');
  });

  it.each([
    ['the store no longer holds the version', 'store'],
    ['only the core knows it is gone', 'core'],
  ] as const)('says nothing is left to undo when %s', async (_name, where) => {
    const { state, draft, core, arrange } = setup();
    await arrange(history);
    const first = draft()!.versions![0]!;
    const pruned = (d: Draft): Draft => ({ ...d, versions: d.versions!.slice(1) });
    if (where === 'store') state().mergeDraft(pruned(draft()!) as never);
    else for (const [key, d] of core.drafts) core.drafts.set(key, pruned(d));
    await state().undoUseDraft('s1', 'behavior', first.id);
    expect(state().notice).toMatchObject({ message: NOTHING_TO_UNDO, tone: 'err' });
  });

  it('restores the second-to-last version', async () => {
    const { state, draft, arrange } = setup();
    await arrange([
      ['ai', '하나.'],
      ['manual', '둘.'],
    ]);
    await state().restorePrevious('s1', 'behavior');
    expect(draft()?.current).toBe('하나.');
    expect(state().notice?.message).toBe('이전 글로 되돌렸어요');
  });
});

describe('clearing a section', () => {
  it('asks, empties the section as a version, and its undo brings the text back', async () => {
    const { state, draft, arrange } = setup();
    await arrange([['ai', '지울 글.']]);
    state().askClearSection('s1', 'behavior');
    const confirm = state().confirm!;
    expect([confirm.title, confirm.body, confirm.ok]).toEqual([
      '「행동특성 및 종합의견」을 비울까요?',
      '비운 글은 알림의 「되돌리기」로 바로 되살릴 수 있어요.',
      '비우기',
    ]);
    confirm.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(draft()?.current).toBe('');
    expect(draft()?.versions?.map((v) => v.text)).toEqual(['지울 글.', '']);
    expect(state().notice).toMatchObject({ message: '「행동특성 및 종합의견」을 비웠어요', actionLabel: '되돌리기' });
    state().notice!.action!();
    await vi.advanceTimersByTimeAsync(0);
    expect(draft()?.current).toBe('지울 글.');
  });
});

describe('copying for NEIS', () => {
  it('copies the tidied text, or opens the copy sheet when the clipboard refuses', async () => {
    const { state, arrange } = setup();
    await arrange([['ai', '첫 줄   \r\n둘째 줄\t\n\n']]);
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    await state().copyToNeis('s1', 'behavior');
    expect(writeText).toHaveBeenCalledWith('첫 줄\n둘째 줄');
    expect(state().notice?.message).toBe('행동특성 및 종합의견 글을 복사했어요. 나이스에 붙여 넣으세요.');

    vi.stubGlobal('navigator', { clipboard: { writeText: async () => Promise.reject(new Error('denied')) } });
    await state().copyToNeis('s1', 'behavior');
    expect(state().sheet).toBe('copy');
    expect(state().copyText).toBe('첫 줄\n둘째 줄');
  });
});

describe('writing levels', () => {
  it.each([
    [['s1'], 'growth', '글 수준: 성장'],
    [['s1', 's2'], 'basic', '반 전체 글 수준: 기본'],
    [['s1'], null, '글 수준을 지웠어요.'],
  ] as const)('%j set to %s says %s', async (ids, level, notice) => {
    const { state, core } = setup();
    await state().setLevels([...ids], level);
    expect(core.calls.find((call) => call.name === 'class_levels_set')).toEqual({
      name: 'class_levels_set',
      input: { classId: 'cA', studentIds: ids, level },
    });
    expect(state().notice?.message).toBe(notice);
  });
});

describe('between the panel and the conversation', () => {
  it('jumps to the card of a draft number, opening its folded group and leaving a narrow filter', async () => {
    const { store, state, draft, arrange } = setup();
    await arrange([
      ['ai', '하나.'],
      ['ai', '둘.'],
      ['ai', '셋.'],
      ['ai', '넷.'],
    ]);
    const key = 'student:s1#c1';
    const versions = draft()!.versions!;
    const card = (id: string, versionId: string) => ({ id, at: '', role: 'draft', sectionKey: 'behavior', versionId });
    store.setState({
      studentChats: { s1: key },
      messageFilter: 'question',
      conversations: {
        [key]: { messages: versions.map((v, i) => card(`m${i + 1}`, v.id)), profile: null, dontKnowCount: 0 },
      },
    });
    state().jumpToDraft('s1', 'behavior', 1);
    expect(state()).toMatchObject({ draftJump: 'm1', openFolds: [`${key}:behavior`], messageFilter: 'all' });
    await vi.advanceTimersByTimeAsync(1599);
    expect(state().draftJump).toBe('m1');
    await vi.advanceTimersByTimeAsync(1);
    expect(state().draftJump).toBeNull();

    state().jumpToDraft('s2', 'behavior', 1);
    expect(state().draftJump).toBeNull();
  });

  it('flashes a section in the shown record tab for 1.2 s', async () => {
    const { store, state } = setup();
    store.setState({ rightTab: 'shelf', panelHidden: true });
    state().flashSection('career');
    expect(state()).toMatchObject({
      rightTab: 'record',
      panelHidden: false,
      openSection: 'career',
      flashingSection: 'career',
    });
    await vi.advanceTimersByTimeAsync(1200);
    expect(state().flashingSection).toBeNull();
    expect(state().openSection).toBe('career');
  });
});

describe('reading the drafts of a student', () => {
  it('reads a draft kept without a class id by its own key, with its versions', async () => {
    const { store, state, core, draft, arrange } = setup();
    await arrange([
      ['ai', '하나.'],
      ['ai', '둘.'],
    ]);
    store.setState({ drafts: {} });
    await state().reloadStudentDrafts('s1');
    expect(core.calls.find((call) => call.name === 'draft_get')?.input).toEqual({
      key: { studentId: 's1', sectionKey: 'behavior' },
    });
    expect(draft()?.versions).toHaveLength(2);
  });
});

describe('a draft written elsewhere meanwhile', () => {
  it('holds an autosave that comes while the refused save is still reading the newer draft', async () => {
    const { core, state, draft, saves, arrange } = setup();
    await arrange([['manual', '수업에 성실함.']]);
    core.table.draft_save!({
      input: { studentId: 's1', sectionKey: 'behavior', text: 'AI가 쓴 글.', source: 'ai', snapshot: true },
    });
    const read = core.table.draft_get!;
    core.table.draft_get = (args) => new Promise((resolve) => setTimeout(() => resolve(read(args)), 3000));

    state().typeDraftText('s1', 'behavior', '수업에 성실하고');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS);
    state().typeDraftText('s1', 'behavior', '수업에 성실하고 질문이 많음.');
    await vi.advanceTimersByTimeAsync(DRAFT_SAVE_DELAY_MS + 3000);
    expect(saves()).toHaveLength(1);
    expect(draft()?.current).toBe('AI가 쓴 글.');
    expect(state().keptTexts['s1:behavior']).toBe('수업에 성실하고 질문이 많음.');

    await state().flushPendingSaves();
    expect(saves()[1]).toMatchObject({ expectedRev: 2, text: '수업에 성실하고 질문이 많음.', snapshot: true });
    expect(draft()?.current).toBe('수업에 성실하고 질문이 많음.');
  });

  it('is not saved over: the page reads it, keeps the typed text and saves that over it later', async () => {
    const { core, state, draft, saves, arrange } = setup();
    await arrange([['manual', '수업에 성실함.']]);
    const outside = { studentId: 's1', sectionKey: 'behavior', text: 'AI가 쓴 글.', source: 'ai', snapshot: true };
    core.table.draft_save!({ input: outside });

    expect(await state().leaveDraftText('s1', 'behavior', '수업에 성실하고 질문이 많음.')).toBe(false);
    expect(saves()[0]).toMatchObject({ expectedRev: 1 });
    expect(draft()?.current).toBe('AI가 쓴 글.');
    expect(state().keptTexts['s1:behavior']).toBe('수업에 성실하고 질문이 많음.');
    expect(state().notice?.message).toBe(CHANGED_ELSEWHERE);

    await state().flushPendingSaves();
    expect(saves()[1]).toMatchObject({ expectedRev: 2, text: '수업에 성실하고 질문이 많음.', snapshot: true });
    expect(draft()?.current).toBe('수업에 성실하고 질문이 많음.');
    expect(draft()?.versions?.map((v) => v.text)).toEqual([
      '수업에 성실함.',
      'AI가 쓴 글.',
      '수업에 성실하고 질문이 많음.',
    ]);
    expect(state().keptTexts).toEqual({});
  });
});
