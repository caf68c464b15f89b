// The drafts slice: the record texts of the open class, and saving a section text (debounced
// while the teacher types, with a version when the field is left), putting an earlier draft back
// and undoing that, clearing a section, copying for NEIS and copying a class column. Actions
// never throw: failures go to the notice and leave the store as it was.
import { orAbsent } from '../../bridge/absent';
import { isRevisionConflict, normalizeError } from '../../bridge/errors';
import type { ClassRecord, DraftRecord } from '../../bridge/records';
import { neisTidy } from '../../lib/neis';
import { classSections, type SectionKey } from '../../lib/sections';
import type { SliceContext } from '../../store';
import { selectOpenClass } from '../classes';
import { classesSharingStudents, draftClassId, draftFitsClass, draftKey, keptDrafts, mergeDrafts } from './draftMaps';
import { neisCopyNotice, neisFaults, recordLintContext } from '../../lib/recordView';

export const DRAFT_SAVE_DELAY_MS = 1000;

export const NOTHING_TO_UNDO = '되돌릴 글이 남아 있지 않아요';
export const CHANGED_ELSEWHERE =
  '이 글이 다른 곳에서 먼저 바뀌어 저장하지 않았어요. 바뀐 글을 불러왔고, 쓰던 글은 칸에 그대로 있어요. 칸을 나가면 쓰던 글로 저장돼요.';
// The core's sentence for a version that is no longer in the draft's history.
const kVersionGone = '해당 버전을 찾을 수 없습니다.';

export interface DraftsSlice {
  /** The open class's drafts by draftKey. */
  drafts: Record<string, DraftRecord>;
  /** Texts the teacher typed whose save was refused because the draft changed elsewhere, by
   *  draftKey: the editor shows them until they are saved over the newer draft. */
  keptTexts: Record<string, string>;
  draftOf(studentId: string, sectionKey: string): DraftRecord | null;
  reloadStudentDrafts(studentId: string): Promise<void>;
  /** Every draft of the open class read again; the selected student's in full. */
  reloadClassDrafts(): Promise<void>;
  /** The draft summaries a class's map is made from: the class's own first, then those its
   *  students keep under the other classes they share (the merge prefers the own ones). */
  listClassDrafts(cls: ClassRecord): Promise<DraftRecord[]>;
  mergeDraft(draft: DraftRecord): void;
  /** A class opened (or none is left): its drafts only. */
  startClassDrafts(drafts: readonly DraftRecord[], classId: string | null): void;
  saveDraftText(studentId: string, sectionKey: string, text: string, snapshot: boolean): Promise<boolean>;
  saveIfChanged(studentId: string, sectionKey: string, text: string): Promise<boolean>;
  /** A text written over a draft for the page itself (a replace or its undo), as a new version and
   *  only over the revision `rev`: the saved draft, or null when it was not saved. A draft changed
   *  meanwhile is read again and kept as it is. */
  saveReplacedText(
    studentId: string,
    sectionKey: string,
    text: string,
    rev: number | undefined,
  ): Promise<DraftRecord | null>;
  // The record editor: every change waits 1,000 ms for the next key; leaving the field saves now.
  typeDraftText(studentId: string, sectionKey: string, text: string): void;
  leaveDraftText(studentId: string, sectionKey: string, text: string): Promise<boolean>;
  useDraftVersion(studentId: string, sectionKey: string, versionId: string, n: number): Promise<void>;
  undoUseDraft(studentId: string, sectionKey: string, versionId: string): Promise<void>;
  restorePrevious(studentId: string, sectionKey: string): Promise<void>;
  askClearSection(studentId: string, sectionKey: string): void;
  clearSection(studentId: string, sectionKey: string): Promise<void>;
  copyToNeis(studentId: string, sectionKey: string): Promise<void>;
  copyClassColumn(sectionKey: string): Promise<void>;
}

const list = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

export const autosaveId = (studentId: string, sectionKey: string) => `draft:${studentId}:${sectionKey}`;

export function createDraftsSlice({ set, get, env }: SliceContext): DraftsSlice {
  const client = env.client;
  const draftOf = (studentId: string, sectionKey: string): DraftRecord | null =>
    get().drafts[draftKey(studentId, sectionKey)] ?? null;
  const sectionInfo = (sectionKey: string) => get().sections[sectionKey as SectionKey];
  const label = (sectionKey: string) => sectionInfo(sectionKey)?.label ?? sectionKey;
  const short = (sectionKey: string) => sectionInfo(sectionKey)?.short ?? sectionKey;
  const lastVersion = (draft: DraftRecord | null) => draft?.versions?.[draft.versions.length - 1] ?? null;

  const classIdFor = (draft: DraftRecord | null, sectionKey: string) =>
    draftClassId(draft, selectOpenClass(get()), sectionKey);

  // The newest save of each draft still waiting for its answer. A second save of the same text
  // meanwhile (the editor left again before the answer) is that save; any other waits for it,
  // so it never goes out against the revision the first one is about to replace.
  const running = new Map<string, { text: string; snapshot: boolean; operation: Promise<boolean> }>();

  const saveDraftText = (studentId: string, sectionKey: string, text: string, snapshot: boolean, typed = false) => {
    const key = draftKey(studentId, sectionKey);
    const before = running.get(key);
    if (before && before.text === text && before.snapshot === snapshot) return before.operation;
    // With no draft yet, only a text worth keeping starts one.
    if (!before && !draftOf(studentId, sectionKey) && text.trim() === '') return Promise.resolve(false);
    const operation = (async () => {
      if (before) await before.operation;
      // After a refused save the typed text waits for the field to be left, as the notice said.
      if (typed && key in get().keptTexts) {
        keepTyped(studentId, sectionKey, text);
        return false;
      }
      const draft = draftOf(studentId, sectionKey);
      if (!draft && text.trim() === '') return false;
      try {
        const saved = await client.draftSave({
          studentId,
          sectionKey,
          classId: classIdFor(draft, sectionKey),
          // A draft written meanwhile (by the AI, another window) is not saved over unseen.
          expectedRev: draft?.rev,
          text,
          source: 'manual',
          snapshot,
        });
        if (saved) get().mergeDraft(saved);
        forgetKept(studentId, sectionKey);
        return true;
      } catch (error) {
        if (isRevisionConflict(error)) await takeNewerDraft(studentId, sectionKey, draft, text);
        else get().reportError(error);
        return false;
      }
    })();
    running.set(key, { text, snapshot, operation });
    void operation.then(() => {
      if (running.get(key)?.operation === operation) running.delete(key);
    });
    get().trackSave(operation);
    return operation;
  };

  // The text stays in the editor and is saved when the field is left or pending saves are flushed.
  const keepTyped = (studentId: string, sectionKey: string, text: string) => {
    const key = draftKey(studentId, sectionKey);
    set((s) => ({ keptTexts: { ...s.keptTexts, [key]: text } }));
    get().holdSave(autosaveId(studentId, sectionKey), () => saveIfChanged(studentId, sectionKey, text));
  };

  const forgetKept = (studentId: string, sectionKey: string) => {
    const key = draftKey(studentId, sectionKey);
    if (!(key in get().keptTexts)) return;
    set((s) => {
      const keptTexts = { ...s.keptTexts };
      delete keptTexts[key];
      return { keptTexts };
    });
  };

  // The draft changed since the page read it: the newer draft is read, the typed text stays in
  // the editor, and it is saved over the newer draft (which keeps its versions) when the teacher
  // leaves the field, or when pending saves are flushed.
  const takeNewerDraft = async (studentId: string, sectionKey: string, draft: DraftRecord | null, text: string) => {
    const key = draftKey(studentId, sectionKey);
    set((s) => ({ keptTexts: { ...s.keptTexts, [key]: text } }));
    try {
      const newer = await client.draftGet({ studentId, sectionKey, classId: classIdFor(draft, sectionKey) });
      if (newer) get().mergeDraft(newer);
    } catch (error) {
      get().reportError(error);
      return;
    }
    keepTyped(studentId, sectionKey, text);
    get().notify(CHANGED_ELSEWHERE);
  };

  // A version when the text differs from the last one; a plain save when only the current text
  // is behind (the teacher typed back to the last version after an autosave).
  const saveIfChanged = async (studentId: string, sectionKey: string, text: string) => {
    const draft = draftOf(studentId, sectionKey);
    const last = lastVersion(draft);
    if (!last || last.text !== text) return saveDraftText(studentId, sectionKey, text, true);
    if ((draft?.current ?? '') !== text) return saveDraftText(studentId, sectionKey, text, false);
    return true;
  };

  const restore = async (draft: DraftRecord, versionId: string): Promise<boolean> => {
    try {
      const saved = await client.draftRestoreVersion({ draftId: draft.id, versionId });
      if (saved) get().mergeDraft(saved);
      return true;
    } catch (error) {
      get().reportError(error);
      return false;
    }
  };

  const restorePrevious = async (studentId: string, sectionKey: string) => {
    await get().flushPendingSaves();
    const draft = draftOf(studentId, sectionKey);
    const versions = draft?.versions ?? [];
    const previous = versions[versions.length - 2];
    if (!draft || !previous) return;
    if (await restore(draft, previous.id)) get().notify('이전 글로 되돌렸어요');
  };

  const undoUseDraft = async (studentId: string, sectionKey: string, versionId: string) => {
    await get().flushPendingSaves();
    const draft = draftOf(studentId, sectionKey);
    if (!draft || !(draft.versions ?? []).some((version) => version.id === versionId)) {
      get().notify(NOTHING_TO_UNDO);
      return;
    }
    try {
      const saved = await client.draftRestoreVersion({ draftId: draft.id, versionId });
      if (saved) get().mergeDraft(saved);
      get().notify('되돌렸어요');
    } catch (error) {
      // Pruned by the core after the page last read the draft.
      if (normalizeError(error).message === kVersionGone) get().notify(NOTHING_TO_UNDO);
      else get().reportError(error);
    }
  };

  const saveReplacedText = async (studentId: string, sectionKey: string, text: string, rev: number | undefined) => {
    const draft = draftOf(studentId, sectionKey);
    const saving = client.draftSave({
      studentId,
      sectionKey,
      classId: classIdFor(draft, sectionKey),
      expectedRev: rev,
      text,
      source: 'manual',
      snapshot: true,
    });
    get().trackSave(saving);
    try {
      const saved = await saving;
      if (saved) get().mergeDraft(saved);
      return saved ?? null;
    } catch (error) {
      if (isRevisionConflict(error)) {
        const newer = await client
          .draftGet({ studentId, sectionKey, classId: classIdFor(draft, sectionKey) })
          .catch(() => null);
        if (newer) get().mergeDraft(newer);
      }
      return null;
    }
  };

  return {
    drafts: {},
    keptTexts: {},
    saveReplacedText,
    draftOf,
    async reloadStudentDrafts(studentId) {
      const cls = selectOpenClass(get());
      if (!cls) return;
      try {
        const summaries = list(await orAbsent(client.draftList({ studentId }), []));
        if (get().classId !== cls.id) return;
        const merged = mergeDrafts(get().drafts, summaries, cls.id);
        set({ drafts: merged });
        const sections = classSections(cls);
        // Only the draft the merge chose for a key: a second draft of the same key kept under
        // another class must not replace it.
        const wanted = keptDrafts(merged, summaries).filter((d) => sections.includes(d.sectionKey as SectionKey));
        const full = await Promise.all(
          // The class id is part of a draft's key: a draft kept without one is read without one.
          wanted.map((d) =>
            client.draftGet({ studentId, sectionKey: d.sectionKey, classId: d.classId ? d.classId : undefined }),
          ),
        );
        if (get().classId !== cls.id) return;
        set((s) => {
          const drafts = { ...s.drafts };
          for (const draft of full) if (draft) drafts[draftKey(draft.studentId, draft.sectionKey)] = draft;
          return { drafts };
        });
      } catch (error) {
        get().reportError(error);
      }
    },
    async listClassDrafts(cls) {
      const classes = [cls, ...classesSharingStudents(cls, get().classes)];
      const lists = await Promise.all(classes.map((c) => orAbsent(client.draftList({ classId: c.id }), [])));
      const members = new Set(cls.memberIds);
      return lists.flatMap((drafts, i) =>
        i === 0 ? list(drafts) : list(drafts).filter((draft) => members.has(draft.studentId)),
      );
    },
    async reloadClassDrafts() {
      const cls = selectOpenClass(get());
      if (!cls) return;
      try {
        const summaries = await get().listClassDrafts(cls);
        if (get().classId !== cls.id) return;
        set({ drafts: mergeDrafts({}, summaries, cls.id) });
      } catch (error) {
        get().reportError(error);
        return;
      }
      const selected = get().selectedStudentId;
      if (selected) await get().reloadStudentDrafts(selected);
    },
    startClassDrafts(drafts, classId) {
      set({ drafts: classId === null ? {} : mergeDrafts({}, drafts, classId) });
    },
    mergeDraft(draft) {
      const cls = selectOpenClass(get());
      if (!cls || !draftFitsClass(draft, cls, get().students)) return;
      set((s) => ({ drafts: { ...s.drafts, [draftKey(draft.studentId, draft.sectionKey)]: draft } }));
    },
    saveDraftText,
    saveIfChanged,
    typeDraftText(studentId, sectionKey, text) {
      get().debounceSave(
        autosaveId(studentId, sectionKey),
        () => saveDraftText(studentId, sectionKey, text, false, true),
        DRAFT_SAVE_DELAY_MS,
      );
    },
    leaveDraftText(studentId, sectionKey, text) {
      get().cancelSave(autosaveId(studentId, sectionKey));
      return saveIfChanged(studentId, sectionKey, text);
    },
    async useDraftVersion(studentId, sectionKey, versionId, n) {
      await get().flushPendingSaves();
      const draft = draftOf(studentId, sectionKey);
      if (!draft) return;
      const last = lastVersion(draft);
      const current = draft.current ?? '';
      if (last && current !== last.text) {
        if (!(await saveDraftText(studentId, sectionKey, current, true))) return;
      }
      const before = draftOf(studentId, sectionKey) ?? draft;
      const remembered = lastVersion(before)?.id;
      if (!(await restore(before, versionId))) return;
      if (remembered === undefined) {
        get().notify(`생기부에 초안 ${n} 넣었어요`);
        return;
      }
      get().notify(`생기부에 초안 ${n} 넣었어요`, '되돌리기', () => {
        void get().undoUseDraft(studentId, sectionKey, remembered);
      });
    },
    undoUseDraft,
    restorePrevious,
    askClearSection(studentId, sectionKey) {
      get().askConfirm(
        `「${label(sectionKey)}」을 비울까요?`,
        '비운 글은 알림의 「되돌리기」로 바로 되살릴 수 있어요.',
        '비우기',
        () => {
          void get().clearSection(studentId, sectionKey);
        },
      );
    },
    async clearSection(studentId, sectionKey) {
      await get().flushPendingSaves();
      const draft = draftOf(studentId, sectionKey);
      if ((draft?.current ?? '') !== '') {
        if (!(await saveDraftText(studentId, sectionKey, '', true))) return;
      }
      get().notify(`「${label(sectionKey)}」을 비웠어요`, '되돌리기', () => {
        void restorePrevious(studentId, sectionKey);
      });
    },
    async copyToNeis(studentId, sectionKey) {
      // A text typed a moment ago is saved first, so the copy is what the record holds.
      await get().flushPendingSaves();
      // The copy is made either way (the teacher may want it), but the notice says what keeps it
      // out of NEIS.
      const current = draftOf(studentId, sectionKey)?.current ?? '';
      const faults = neisFaults(
        current,
        sectionKey,
        sectionInfo(sectionKey)?.bytes ?? Infinity,
        get().lintRules,
        recordLintContext(get().settings, selectOpenClass(get())),
      );
      await get().copyWithNotice(neisTidy(current), neisCopyNotice(short(sectionKey), faults));
    },
    async copyClassColumn(sectionKey) {
      await get().copyClassTable(sectionKey, short(sectionKey));
    },
  };
}
