// Store actions on the record texts of the open class: saving a section text (debounced while the
// teacher types, with a version when the field is left), putting an earlier draft back and
// undoing that, clearing a section, copying for NEIS, the writing levels, the facts list, and
// the jumps and flashes between the record panel and the conversation. Actions never throw:
// failures go to the notice and leave the store as it was.

import { normalizeError } from '../../bridge/errors';
import { numberDrafts, planCards, type Draft, type NumberedMessage } from './draftNumbers';
import { neisTidy } from '../../lib/neis';
import type { PageState } from '../../store';
import { draftKey } from '../classes/classData';
import type { SliceContext } from '../../pageEnv';
import type { ChatMessage, DraftRecord, SectionKey } from '../../bridge/records';

export const DRAFT_SAVE_DELAY_MS = 1000;
export const DRAFT_JUMP_MS = 1600;
export const SECTION_FLASH_MS = 1200;

export const NOTHING_TO_UNDO = '되돌릴 글이 남아 있지 않아요';
// The core's sentence for a version that is no longer in the draft's history.
const kVersionGone = '해당 버전을 찾을 수 없습니다.';

export type WritingLevel = 'basic' | 'growth' | 'strength' | 'outstanding';

export const WRITING_LEVELS: ReadonlyArray<{ key: WritingLevel; label: string; hint: string }> = [
  { key: 'basic', label: '기본', hint: '활동 중심' },
  { key: 'growth', label: '성장', hint: '과정·변화' },
  { key: 'strength', label: '역량', hint: '강점 강조' },
  { key: 'outstanding', label: '탁월', hint: '심화' },
];

export interface DraftActions {
  draftOf(studentId: string, sectionKey: string): Draft | null;
  saveDraftText(studentId: string, sectionKey: string, text: string, snapshot: boolean): Promise<boolean>;
  saveIfChanged(studentId: string, sectionKey: string, text: string): Promise<boolean>;
  // The record editor: every change waits 1,000 ms for the next key; leaving the field saves now.
  typeDraftText(studentId: string, sectionKey: string, text: string): void;
  leaveDraftText(studentId: string, sectionKey: string, text: string): Promise<boolean>;
  useDraftVersion(studentId: string, sectionKey: string, versionId: string, n: number): Promise<void>;
  undoUseDraft(studentId: string, sectionKey: string, versionId: string): Promise<void>;
  restorePrevious(studentId: string, sectionKey: string): Promise<void>;
  askClearSection(studentId: string, sectionKey: string): void;
  clearSection(studentId: string, sectionKey: string): Promise<void>;
  copyToNeis(studentId: string, sectionKey: string): Promise<void>;
  copyWithNotice(text: string, success: string): Promise<void>;
  copyClassColumn(sectionKey: string): Promise<void>;
  jumpToDraft(studentId: string, sectionKey: string, n: number): void;
  flashSection(sectionKey: string): void;
  setLevels(studentIds: string[], level: WritingLevel | null): Promise<void>;
  removeNote(noteId: string): Promise<void>;
}

export const autosaveId = (studentId: string, sectionKey: string) => `draft:${studentId}:${sectionKey}`;

async function writeClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function draftActions({ set, get, env }: SliceContext<PageState>): DraftActions {
  const client = env.client;
  const openClass = () => get().classes.find((cls) => cls.id === get().classId) ?? null;
  const draftOf = (studentId: string, sectionKey: string): Draft | null =>
    (get().drafts[draftKey(studentId, sectionKey)] as Draft | undefined) ?? null;
  const sectionInfo = (sectionKey: string) => get().sections[sectionKey as SectionKey];
  const label = (sectionKey: string) => sectionInfo(sectionKey)?.label ?? sectionKey;
  const short = (sectionKey: string) => sectionInfo(sectionKey)?.short ?? sectionKey;
  const lastVersion = (draft: Draft | null) => draft?.versions?.[draft.versions.length - 1] ?? null;

  // The class id a save carries: the draft's own, else, for a draft that does not exist yet, the
  // open class when the section is written per class (a subject class's section).
  const classIdFor = (draft: Draft | null, sectionKey: string): string | undefined => {
    if (draft) return draft.classId ? draft.classId : undefined;
    const cls = openClass();
    return cls?.kind === 'subject' && sectionKey === 'subject_detail' ? cls.id : undefined;
  };

  const saveDraftText = (studentId: string, sectionKey: string, text: string, snapshot: boolean) => {
    const draft = draftOf(studentId, sectionKey);
    // With no draft yet, only a text worth keeping starts one.
    if (!draft && text.trim() === '') return Promise.resolve(false);
    const operation = (async () => {
      try {
        const saved = await client.draftSave<Draft>({
          studentId,
          sectionKey,
          classId: classIdFor(draft, sectionKey),
          text,
          source: 'manual',
          snapshot,
        });
        if (saved) get().mergeDraft(saved as DraftRecord);
        return true;
      } catch (error) {
        get().reportError(error);
        return false;
      }
    })();
    get().trackSave(operation);
    return operation;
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

  const restore = async (draft: Draft, versionId: string): Promise<boolean> => {
    try {
      const saved = await client.draftRestoreVersion<Draft>({ draftId: draft.id, versionId });
      if (saved) get().mergeDraft(saved as DraftRecord);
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
      const saved = await client.draftRestoreVersion<Draft>({ draftId: draft.id, versionId });
      if (saved) get().mergeDraft(saved as DraftRecord);
      get().notify('되돌렸어요');
    } catch (error) {
      // Pruned by the core after the page last read the draft.
      if (normalizeError(error).message === kVersionGone) get().notify(NOTHING_TO_UNDO);
      else get().reportError(error);
    }
  };

  const copyWithNotice = async (text: string, success: string) => {
    if (await writeClipboard(text)) get().notify(success);
    else get().openSheet('copy', { copyText: text });
  };

  const draftMessages = (key: string, sectionKey: string): ChatMessage[] =>
    (get().convs[key]?.messages ?? []).filter(
      (message) => message.role === 'draft' && message.sectionKey === sectionKey,
    );

  return {
    draftOf,
    saveDraftText,
    saveIfChanged,
    typeDraftText(studentId, sectionKey, text) {
      get().debounceSave(
        autosaveId(studentId, sectionKey),
        () => saveDraftText(studentId, sectionKey, text, false),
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
      get().askConfirm(`「${label(sectionKey)}」을 비울까요?`, '쓴 초안은 초안 기록에 남아요.', '비우기', () => {
        void get().clearSection(studentId, sectionKey);
      });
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
      const text = neisTidy(draftOf(studentId, sectionKey)?.current ?? '');
      await copyWithNotice(text, `${short(sectionKey)} 글을 복사했어요. 나이스에 붙여 넣으세요.`);
    },
    copyWithNotice,
    async copyClassColumn(sectionKey) {
      await get().copyClassTable(sectionKey, short(sectionKey));
    },
    jumpToDraft(studentId, sectionKey, n) {
      const state = get();
      if (state.view !== 'student' || state.currentId !== studentId) return;
      const key = state.active[studentId];
      if (!key) return;
      const numbers = numberDrafts(draftOf(studentId, sectionKey));
      const entries: NumberedMessage<ChatMessage>[] = draftMessages(key, sectionKey).map((message) => ({
        message,
        n: numbers.byVersion[String(message.versionId)] ?? null,
      }));
      const target = [...entries].reverse().find((entry) => entry.n === n);
      if (!target) return;
      const busy = state.busy[key];
      const writing = busy?.kind === 'draft' && busy.sectionKey === sectionKey;
      const group = `${key}:${sectionKey}`;
      const folded = planCards(entries, numbers.inUse, writing).folded.includes(target);
      const id = target.message.id;
      set((s) => ({
        foldOpen: folded && !s.foldOpen.includes(group) ? [...s.foldOpen, group] : s.foldOpen,
        msgFilter: s.msgFilter === 'all' || s.msgFilter === 'draft' ? s.msgFilter : 'all',
        draftJump: id,
      }));
      setTimeout(() => {
        if (get().draftJump === id) set({ draftJump: null });
      }, DRAFT_JUMP_MS);
    },
    flashSection(sectionKey) {
      set({ rightTab: 'record', panelHidden: false, panelOpen: true, panelSec: sectionKey, secFlash: sectionKey });
      setTimeout(() => {
        if (get().secFlash === sectionKey) set({ secFlash: null });
      }, SECTION_FLASH_MS);
    },
    async setLevels(studentIds, level) {
      const cls = openClass();
      if (!cls || studentIds.length === 0) return;
      try {
        const saved = await client.classLevelsSet<PageState['classes'][number]>(cls.id, studentIds, level);
        if (saved) set((s) => ({ classes: s.classes.map((c) => (c.id === saved.id ? saved : c)) }));
        const lead = studentIds.length > 1 ? '반 전체 ' : '';
        const name = WRITING_LEVELS.find((entry) => entry.key === level)?.label;
        get().notify(lead + (name ? `글 수준: ${name}` : '글 수준을 지웠어요.'));
      } catch (error) {
        get().reportError(error);
      }
    },
    async removeNote(noteId) {
      try {
        await client.noteDelete(noteId);
        set((s) => ({ notes: s.notes.filter((note) => note.id !== noteId) }));
      } catch (error) {
        get().reportError(error);
      }
    },
  };
}
