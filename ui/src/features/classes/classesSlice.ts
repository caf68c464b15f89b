// The classes slice: the class list, the open class with its students, notes and class files,
// the selected student, and the class settings (name, kind, subject, activities, writing levels),
// deleting the open class after a backup and renaming a class in place. Every answer that fills
// class data is dropped when another class was opened while it ran. Actions never throw:
// failures go to the notice, or back to the editor that asked as a message.
import { orAbsent } from '../../bridge/absent';
import { isRevisionConflict, normalizeError } from '../../bridge/errors';
import type {
  ChatSummary,
  ClassLevel,
  ClassRecord,
  MaterialRecord,
  NoteRecord,
  StudentRecord,
} from '../../bridge/records';
import { KIND_LABELS } from '../../lib/classNaming';
import { writePlace } from '../../lib/pageStorage';
import { LEVEL_LABELS, levelLabel } from '../../lib/writingLevels';
import type { PageEnv } from '../../pageEnv';
import type { PageState, PageStore, SliceContext } from '../../store';
import { classInput, firstStudent, memberClassSummary, notesOfClass, sortStudents } from './classData';

export interface ClassesFields {
  classes: ClassRecord[];
  /** Per subject class, its members' classes as the picker shows them ("2-1, 2-3"). */
  memberClasses: Record<string, string>;
  classId: string | null;
  students: StudentRecord[];
  notes: NoteRecord[];
  materials: MaterialRecord[];
  /** The text of each readable class file, by file id. */
  materialTexts: Record<string, string>;
  selectedStudentId: string | null;
  /** The class whose name is being edited in the class picker. */
  renamingClassId: string | null;
}

export type ClassChanges = Partial<Pick<ClassRecord, 'name' | 'kind' | 'subject' | 'activityNames'>>;

export interface ClassesActions {
  openClass(classId: string, studentId?: string | null): Promise<void>;
  // openClass without the notice: a failure is thrown to the caller (the start of the page).
  loadClass(classId: string, studentId?: string | null): Promise<void>;
  selectStudent(studentId: string): Promise<void>;
  reloadStudentNotes(studentId: string): Promise<void>;
  /** The open class's notes read again (an agent run in the class room saved some). */
  reloadClassNotes(): Promise<void>;
  /** The open class's materials read again, with the text of every file not read yet. */
  reloadMaterials(): Promise<void>;
  reloadClasses(): Promise<ClassRecord[]>;
  /** The class list as the core answered it. */
  takeClasses(classes: ClassRecord[]): void;
  /** The record the core answered for a saved class, in place of the one the list held. */
  putClass(saved: ClassRecord): void;
  /** A class record read again after a refused save; a failure goes to the notice. */
  reloadClass(classId: string): Promise<void>;
  /** The record the core answered for a saved student of the open class, in roster order. */
  putStudent(saved: StudentRecord): void;
  /** One student read again after a refused save; a failure goes to the notice. */
  reloadStudent(studentId: string): Promise<void>;
  /** Saves changes of the open class with the revision check; true when saved. */
  saveClassSettings(changes: ClassChanges): Promise<boolean>;
  deleteOpenClass(): Promise<void>;
  startClassRename(classId: string): void;
  endClassRename(): void;
  /** null when saved (or the class is gone); else the sentence to show at the field. */
  renameClass(classId: string, name: string): Promise<string | null>;
  /** One writing level for every member of the open class; null clears it. */
  setClassLevel(level: ClassLevel | null): Promise<void>;
  /** A writing level for some students of the open class; null clears it. */
  setLevels(studentIds: string[], level: ClassLevel | null): Promise<void>;
  removeNote(noteId: string): Promise<void>;
  /** Notes saved elsewhere on the page (the memo pop-up), added to the open class's. */
  addNotes(notes: readonly NoteRecord[]): void;
  forgetNotes(noteIds: readonly string[]): void;
  /** The selected student named without opening anything (the conversation is already there). */
  markSelectedStudent(studentId: string): void;
  /** A file's text read outside the class's own reads (a search), kept when none is there yet. */
  takeMaterialText(id: string, text: string): void;
  /** A file just added: its text kept, and among the open class's materials when it lies in
   *  that class's folder. */
  takeAddedMaterial(material: MaterialRecord, text: string | null): void;
  /** A removed file: out of the materials and their texts. */
  forgetMaterial(id: string): void;
}

export type ClassesSlice = ClassesFields & ClassesActions;

export const selectOpenClass = (state: Pick<PageState, 'classes' | 'classId'>): ClassRecord | null =>
  state.classes.find((cls) => cls.id === state.classId) ?? null;

export const selectSelectedStudent = (state: Pick<PageState, 'students' | 'selectedStudentId'>): StudentRecord | null =>
  state.students.find((student) => student.id === state.selectedStudentId) ?? null;

const message = (error: unknown) => normalizeError(error).message;

// The files any view of an open class can see: its own folder, the shared folder and the folders
// of its conversations and the general ones. Other classes' files are not read (their counts
// would go against another roster).
function filesSeenByClass(files: readonly MaterialRecord[], classId: string, chats: readonly ChatSummary[]) {
  const chatIds = new Set(chats.map((c) => c.id));
  return files.filter((f) => {
    const folder = f.folder;
    if (!folder) return f.classId === classId;
    if (folder.kind === 'shared') return true;
    if (folder.kind === 'chat') return chatIds.has(folder.chatId);
    return folder.classId === classId;
  });
}

async function readTexts(env: PageEnv, materials: readonly MaterialRecord[]) {
  const readable = materials.filter(
    (m) => typeof m.id === 'string' && (m.status === 'ok' || (typeof m.textLength === 'number' && m.textLength > 0)),
  );
  const texts = await Promise.all(
    readable.map((m) =>
      env.client.materialText(m.id).then(
        (t) => (typeof t === 'string' ? t : ''),
        () => '',
      ),
    ),
  );
  return Object.fromEntries(readable.map((m, i) => [m.id, texts[i] ?? '']));
}

const list = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

export function createClassesSlice({ set, get, env }: SliceContext): ClassesSlice {
  const client = env.client;
  let opening = 0;

  const replaceClass = (saved: ClassRecord) =>
    set({ classes: get().classes.map((c) => (c.id === saved.id ? saved : c)) });

  const reloadClasses = async (): Promise<ClassRecord[]> => {
    const classes = await client.classList();
    set({ classes });
    return classes;
  };

  const reopenKeepingSelection = (classId: string) => get().openClass(classId, get().selectedStudentId);

  return {
    classes: [],
    memberClasses: {},
    classId: null,
    students: [],
    notes: [],
    materials: [],
    materialTexts: {},
    selectedStudentId: null,
    renamingClassId: null,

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
      const [students, notes, drafts, materials, chats, files] = await Promise.all([
        client.studentList({ classId }),
        orAbsent(client.noteList({ classId }), []),
        get().listClassDrafts(cls),
        orAbsent(client.materialList(classId), []),
        orAbsent(client.chatList(classId), []),
        orAbsent(client.fileList(), []),
      ]);
      const seen = filesSeenByClass(list(files), classId, list(chats));
      const materialTexts = await readTexts(env, [...list(materials), ...seen.filter((f) => f.folder)]);
      if (ticket !== opening) return;
      const sorted = sortStudents(list(students));
      const classNotes = notesOfClass(list(notes), cls);
      // Opening a class starts the class data of every slice afresh: the other slices' first,
      // so that the new class id never shows with the old class's drafts or conversations.
      get().startClassDrafts(list(drafts), classId);
      get().startClassConversations(list(chats), { cls, students: sorted });
      get().startClassFiles(list(files));
      // The sections asked for in the class left behind are not written any more.
      get().forgetWriteIntents();
      get().keepRunningBatch();
      get().showView('student');
      set({
        classId,
        students: sorted,
        notes: classNotes,
        materials: list(materials),
        materialTexts,
        selectedStudentId: null,
      });
      const chosen = firstStudent(sorted, classNotes, studentId);
      if (chosen) await get().selectStudent(chosen);
      else writePlace(env.storage, { classId, studentId: null });
    },
    async selectStudent(studentId) {
      const state = get();
      if (!state.students.some((student) => student.id === studentId)) return;
      get().showView('student');
      set({ selectedStudentId: studentId });
      writePlace(env.storage, { classId: state.classId, studentId });
      const key = get().studentChats[studentId];
      // The drafts' read goes out first: its short answer is in before the conversation's.
      const drafts = get().reloadStudentDrafts(studentId);
      await Promise.all([key ? get().loadConversation(key) : Promise.resolve(), drafts]);
    },
    async reloadStudentNotes(studentId) {
      const cls = selectOpenClass(get());
      if (!cls) return;
      try {
        const notes = list(await orAbsent(client.noteList({ studentId }), []));
        if (get().classId !== cls.id) return;
        const mine = notesOfClass(notes, cls);
        set((s) => ({ notes: [...s.notes.filter((n) => n.studentId !== studentId), ...mine] }));
      } catch (error) {
        get().reportError(error);
      }
    },
    async reloadClassNotes() {
      const cls = selectOpenClass(get());
      if (!cls) return;
      try {
        const notes = list(await orAbsent(client.noteList({ classId: cls.id }), []));
        if (get().classId === cls.id) set({ notes: notesOfClass(notes, cls) });
      } catch (error) {
        get().reportError(error);
      }
    },
    async reloadMaterials() {
      const classId = get().classId;
      try {
        const materials = list(await orAbsent(client.materialList(classId), []));
        const known = get().materialTexts;
        const texts = await readTexts(
          env,
          materials.filter((m) => !(m.id in known)),
        );
        if (get().classId !== classId) return;
        set((s) => {
          // The texts of the files outside the class's folder stay.
          const materialTexts: Record<string, string> = {};
          for (const f of s.files) {
            const text = s.materialTexts[f.id];
            if (f.folder && text !== undefined) materialTexts[f.id] = text;
          }
          for (const m of materials) {
            const text = texts[m.id] ?? s.materialTexts[m.id];
            if (text !== undefined) materialTexts[m.id] = text;
          }
          return { materials, materialTexts };
        });
      } catch (error) {
        get().reportError(error);
      }
    },
    reloadClasses,
    takeClasses(classes) {
      set({ classes });
    },
    putClass: replaceClass,
    async reloadClass(classId) {
      try {
        replaceClass(await client.classGet(classId));
      } catch (error) {
        get().reportError(error);
      }
    },
    putStudent(saved) {
      set((s) =>
        s.students.some((student) => student.id === saved.id)
          ? { students: sortStudents(s.students.map((student) => (student.id === saved.id ? saved : student))) }
          : {},
      );
    },
    async reloadStudent(studentId) {
      try {
        get().putStudent(await client.studentGet(studentId));
      } catch (error) {
        get().reportError(error);
      }
    },
    async saveClassSettings(changes) {
      const cls = selectOpenClass(get());
      if (!cls) return false;
      const next: ClassChanges = { ...changes };
      if (next.subject !== undefined && next.subject.trim() === '') delete next.subject;
      const input = { ...classInput(cls), ...next };
      if (next.kind === 'subject' && !cls.subject && !next.subject) input.subject = cls.name;
      try {
        const saved = await client.classSave({ ...input, id: cls.id, expectedRev: cls.rev });
        replaceClass(saved);
        if (next.kind !== undefined && next.kind !== cls.kind) {
          await reopenKeepingSelection(cls.id);
          get().notify(`종류를 바꿨어요: ${KIND_LABELS[next.kind]}`);
        }
        return true;
      } catch (error) {
        get().reportError(error);
        if (isRevisionConflict(error)) await get().reloadClass(cls.id);
        return false;
      }
    },
    async deleteOpenClass() {
      const state = get();
      const cls = selectOpenClass(state);
      if (!cls) return;
      if (state.classes.length < 2) return void get().notify('반이 하나뿐이라 지울 수 없어요.');
      if (get().isAiWorking()) return void get().notify('AI가 일하는 중이에요. 끝난 뒤에 지워 주세요.');
      try {
        // The backup comes first: when it fails, nothing is deleted.
        const backup = await client.backupNow();
        await client.classDelete(cls.id);
        const classes = await reloadClasses();
        get().closeSheet(true);
        const next = classes.find((c) => c.kind === 'homeroom') ?? classes[0];
        if (next) {
          await get().openClass(next.id);
        } else {
          get().startClassDrafts([], null);
          get().startClassConversations([], null);
          set({ classId: null, students: [], notes: [], materials: [] });
          get().openOnboarding({ step: 'class', reconnect: false, kind: 'homeroom' });
        }
        get().notify(`「${cls.name}」 반을 지웠어요. 그 반의 기록·글·대화는 백업(${backup.fileName})에 남아 있어요.`);
      } catch (error) {
        get().reportError(error);
      }
    },
    startClassRename(classId) {
      set({ renamingClassId: classId });
    },
    endClassRename() {
      set({ renamingClassId: null });
    },
    async renameClass(classId, name) {
      const cls = get().classes.find((c) => c.id === classId);
      if (!cls) {
        set({ renamingClassId: null });
        return null;
      }
      try {
        const saved = await client.classSave({
          ...classInput(cls),
          name: name.trim(),
          id: cls.id,
          expectedRev: cls.rev,
        });
        replaceClass(saved);
        set({ renamingClassId: null });
        return null;
      } catch (error) {
        if (isRevisionConflict(error)) await get().reloadClass(classId);
        return message(error);
      }
    },
    async setClassLevel(level) {
      const cls = selectOpenClass(get());
      if (!cls || cls.memberIds.length === 0) return;
      try {
        const saved = await client.classLevelsSet(cls.id, cls.memberIds, level);
        replaceClass(saved);
        const lead = cls.memberIds.length > 1 ? '반 전체 ' : '';
        get().notify(lead + (level ? `글 수준: ${LEVEL_LABELS[level]}` : '글 수준을 지웠어요.'));
      } catch (error) {
        get().notifyError(message(error));
      }
    },
    async setLevels(studentIds, level) {
      const cls = selectOpenClass(get());
      if (!cls || studentIds.length === 0) return;
      try {
        const saved = await client.classLevelsSet(cls.id, studentIds, level);
        if (saved) replaceClass(saved);
        const lead = studentIds.length > 1 ? '반 전체 ' : '';
        const name = levelLabel(level);
        get().notify(lead + (name ? `글 수준: ${name}` : '글 수준을 지웠어요.'));
      } catch (error) {
        get().reportError(error);
      }
    },
    addNotes(added) {
      set((s) => ({ notes: [...s.notes, ...added] }));
    },
    forgetNotes(noteIds) {
      set((s) => ({ notes: s.notes.filter((note) => !noteIds.includes(note.id)) }));
    },
    markSelectedStudent(studentId) {
      set({ selectedStudentId: studentId });
    },
    takeMaterialText(id, text) {
      if (id in get().materialTexts) return;
      set((s) => ({ materialTexts: { ...s.materialTexts, [id]: text } }));
    },
    takeAddedMaterial(material, text) {
      set((s) => ({
        materialTexts: text === null ? s.materialTexts : { ...s.materialTexts, [material.id]: text },
        materials:
          !material.folder && material.classId === s.classId
            ? [...s.materials.filter((m) => m.id !== material.id), material]
            : s.materials,
      }));
    },
    forgetMaterial(id) {
      set((s) => {
        const materialTexts = { ...s.materialTexts };
        delete materialTexts[id];
        return { materials: s.materials.filter((m) => m.id !== id), materialTexts };
      });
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

// Whenever the class list changes and holds a subject class, the member classes of every subject
// class are read again; a result for an older list is dropped, failures are ignored.
export function watchClassList(store: PageStore, env: PageEnv): void {
  store.subscribe((state, previous) => {
    if (state.classes === previous.classes) return;
    const classes = state.classes;
    if (!classes.some((cls) => cls.kind === 'subject')) return;
    env.client.studentList().then(
      (students) => {
        if (store.getState().classes !== classes || !Array.isArray(students)) return;
        store.setState({ memberClasses: memberClassSummary(classes, students) });
      },
      () => undefined,
    );
  });
}
