// Opening a class, selecting a student and reading a student's notes and drafts again. Every
// answer that fills class data is dropped when another class was opened while it ran.
import type { PageState } from '../../store';
import { orAbsent } from '../../bridge/absent';
import {
  conversationKeys, draftFitsClass, draftKey, firstStudent, mergeDrafts, notesOfClass,
  sortStudents,
} from './classData';
import { newChatId } from '../conversations/jobKeys';
import { writePlace } from '../../lib/pageStorage';
import { classSections } from '../../lib/sections';
import type { SliceContext } from '../../pageEnv';
import type { ChatSummary, ClassRecord, DraftRecord, NoteRecord, StudentRecord } from '../../bridge/records';

export interface ClassActions {
  openClass(classId: string, studentId?: string | null): Promise<void>;
  // openClass without the notice: a failure is thrown to the caller (the start of the page).
  loadClass(classId: string, studentId?: string | null): Promise<void>;
  selectStudent(studentId: string): Promise<void>;
  reloadStudentNotes(studentId: string): Promise<void>;
  reloadStudentDrafts(studentId: string): Promise<void>;
  mergeDraft(draft: DraftRecord): void;
  openClassOf(): ClassRecord | null;
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function classActions({ set, get, env }: SliceContext<PageState>): ClassActions {
  const client = env.client;
  let opening = 0;
  const chatId = () => newChatId(env.now(), env.randomBytes);
  const openClassOf = () => get().classes.find((cls) => cls.id === get().classId) ?? null;

  const readTexts = async (materials: Array<Record<string, unknown>>) => {
    const readable = materials.filter(
      (m) => typeof m.id === 'string' && (m.status === 'ok' || (typeof m.textLength === 'number' && m.textLength > 0)),
    );
    const texts = await Promise.all(
      readable.map((m) => client.materialText<string>(m.id as string).then((t) => (typeof t === 'string' ? t : ''), () => '')),
    );
    return Object.fromEntries(readable.map((m, i) => [m.id as string, texts[i] ?? '']));
  };

  return {
    openClassOf,
    async openClass(classId, studentId) {
      const ticket = opening + 1;
      try {
        await get().loadClass(classId, studentId);
      } catch (error) {
        if (ticket === opening) get().reportError(error);
      }
    },
    async loadClass(classId, studentId) {
      const cls = get().classes.find((c) => c.id === classId);
      if (!cls) return;
      const ticket = ++opening;
      {
        const [students, notes, drafts, materials, chats, files] = await Promise.all([
          client.studentList<StudentRecord[]>({ classId }),
          orAbsent(client.noteList<NoteRecord[]>({ classId }), []),
          orAbsent(client.draftList<DraftRecord[]>({ classId }), []),
          orAbsent(client.materialList<Array<Record<string, unknown>>>(classId), []),
          orAbsent(client.chatList<ChatSummary[]>(classId), []),
          orAbsent(client.fileList<Array<Record<string, unknown>>>(), []),
        ]);
        const texts = await readTexts(list(materials));
        if (ticket !== opening) return;
        const sorted = sortStudents(list<StudentRecord>(students));
        const classNotes = notesOfClass(list<NoteRecord>(notes), cls);
        const keys = conversationKeys(cls, sorted, list<ChatSummary>(chats), get().generalChat, chatId);
        set((state) => ({
          classId,
          students: sorted,
          notes: classNotes,
          drafts: mergeDrafts({}, list<DraftRecord>(drafts), classId),
          materials: list(materials),
          texts,
          chats: list<ChatSummary>(chats),
          files: list(files),
          ...keys,
          startSec: null,
          convs: {},
          attach: {},
          batch: state.batch?.running ? state.batch : null,
          view: 'student',
          currentId: null,
        }));
        const chosen = firstStudent(sorted, classNotes, studentId);
        if (chosen) await get().selectStudent(chosen);
        else writePlace(env.storage, { classId, studentId: null });
      }
    },
    async selectStudent(studentId) {
      const state = get();
      if (!state.students.some((student) => student.id === studentId)) return;
      set({ view: 'student', currentId: studentId, editing: null });
      writePlace(env.storage, { classId: state.classId, studentId });
      const key = get().active[studentId];
      await Promise.all([
        key ? get().loadConversation(key) : Promise.resolve(),
        get().reloadStudentDrafts(studentId),
      ]);
    },
    async reloadStudentNotes(studentId) {
      const cls = openClassOf();
      if (!cls) return;
      try {
        const notes = list<NoteRecord>(await orAbsent(client.noteList<NoteRecord[]>({ studentId }), []));
        if (get().classId !== cls.id) return;
        const mine = notesOfClass(notes, cls);
        set((s) => ({ notes: [...s.notes.filter((n) => n.studentId !== studentId), ...mine] }));
      } catch (error) {
        get().reportError(error);
      }
    },
    async reloadStudentDrafts(studentId) {
      const cls = openClassOf();
      if (!cls) return;
      try {
        const summaries = list<DraftRecord>(await orAbsent(client.draftList<DraftRecord[]>({ studentId }), []));
        if (get().classId !== cls.id) return;
        set((s) => ({ drafts: mergeDrafts(s.drafts, summaries, cls.id) }));
        const sections = classSections(cls);
        const wanted = summaries.filter((d) => sections.includes(d.sectionKey as never));
        const full = await Promise.all(
          // The class id is part of a draft's key: a draft kept without one is read without one.
          wanted.map((d) =>
            client.draftGet<DraftRecord>({ studentId, sectionKey: d.sectionKey, classId: d.classId ? d.classId : undefined }),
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
    mergeDraft(draft) {
      const cls = openClassOf();
      if (!cls || !draftFitsClass(draft, cls, get().students)) return;
      set((s) => ({ drafts: { ...s.drafts, [draftKey(draft.studentId, draft.sectionKey)]: draft } }));
    },
  };
}
