// The roster slice: the roster's order and its in-place edit, and the actions that change who is
// in the open class: pasting a roster to add to or replace it, adding, renaming, correcting and
// removing one student, and copying the whole class for a spreadsheet. Rosters that cannot be
// read never reach the core; a mixed class (subject or club) never renames a student, so name
// clashes are asked first, and so are the students a replacement would take out. Actions never
// throw: failures come back to the editor that asked as a message.
import { isRevisionConflict, normalizeError } from '../../bridge/errors';
import type { StudentRecord } from '../../bridge/records';
import { parseClassText, studentLabel, wholeNumber } from '../../lib/classNaming';
import { parseRosterText } from '../../lib/parseRoster';
import {
  classTableText,
  leavingLine,
  leavingStudents,
  nameClashes,
  pasteNotice,
  replacedMembers,
  withoutClashes,
} from '../../lib/rosterChanges';
import { ALL_CLASH, ROSTER_AI_BUSY, ROSTER_EDIT_AI_BUSY, parsedRosterMessage } from '../../lib/rosterMessages';
import type { SliceContext } from '../../store';
import { classInput } from '../classes';
import { selectOpenClass } from '../classes';
import { classColumnNotice, neisFaults, neisReady, recordLintContext } from '../../lib/recordView';

export type RosterOrder = 'no' | 'name';

export interface RosterEdit {
  mode: 'add' | 'rename' | 'remove';
  studentId?: string | null;
}

export interface PasteOptions {
  replace?: boolean;
  /** The grade picked for rows without one (mixed classes only). */
  grade?: number;
  skipConflicts?: boolean;
  removeOk?: boolean;
}

/** null: done (or nothing to do); a text: the error line; else the questions to ask first. */
export type PasteAnswer = null | string | { conflicts: string[]; leaving: string[] };

const message = (error: unknown) => normalizeError(error).message;

export interface RosterSlice {
  rosterEdit: RosterEdit | null;
  rosterOrder: RosterOrder;
  /** The student the student sheet ("학생 정보") shows. */
  studentInfoId: string | null;
  setRosterOrder(order: RosterOrder): void;
  /** The student sheet ("학생 정보") for one student. */
  openStudentInfo(studentId: string | null): void;
  /** F2 on a student row: the name field, unless AI work runs. */
  startStudentRename(studentId: string): void;
  startRosterEdit(edit: RosterEdit): void;
  endRosterEdit(): void;
  pasteRoster(text: string, options?: PasteOptions): Promise<PasteAnswer>;
  /** null when added; else the sentence to show at the row. */
  addStudent(classText: string, numberText: string, nameText: string): Promise<string | null>;
  renameStudent(studentId: string, name: string): Promise<string | null>;
  editStudent(studentId: string, name: string, numberText: string): Promise<string | null>;
  removeStudent(studentId: string): Promise<string | null>;
  copyClassTable(sectionKey: string, shortName: string): Promise<void>;
}

export function createRosterSlice({ set, get, env }: SliceContext): RosterSlice {
  const client = env.client;

  const pasteRoster = async (text: string, options: PasteOptions = {}): Promise<PasteAnswer> => {
    const cls = selectOpenClass(get());
    if (!cls || !get().settings) return null;
    if (get().isAiWorking()) return ROSTER_AI_BUSY;
    const mixed = cls.kind !== 'homeroom';
    const defaults = mixed
      ? options.grade === undefined
        ? {}
        : { grade: options.grade }
      : { grade: cls.grade, ban: cls.ban ?? 1 };
    const parsed = parseRosterText(text, defaults);
    const refusal = parsedRosterMessage(parsed, mixed, options.grade);
    if (refusal) return refusal;
    try {
      let kept = parsed.rows;
      let skippedHere = 0;
      if (mixed) {
        const clashes = nameClashes(parsed.rows, await client.studentList(), cls.schoolYear);
        if (clashes.lines.length > 0 && !options.skipConflicts) {
          return { conflicts: clashes.lines, leaving: [] };
        }
        kept = withoutClashes(parsed.rows, clashes.clash);
        skippedHere = clashes.clash.length;
        if (kept.length === 0) return ALL_CLASH;
      }
      let leaving: StudentRecord[] = [];
      if (options.replace) {
        const present = await client.studentList({ classId: cls.id });
        leaving = leavingStudents(present, parsed.rows, cls.schoolYear);
        if (leaving.length > 0 && !options.removeOk) {
          return { conflicts: [], leaving: leaving.map((s) => leavingLine(s, mixed)) };
        }
      }
      const imported = await client.rosterImportRows({
        classId: cls.id,
        schoolYear: cls.schoolYear,
        rows: kept,
      });
      if (options.replace) {
        const fresh = await client.classGet(cls.id);
        const memberIds = replacedMembers(
          imported.students.map((s) => s.id),
          fresh.memberIds,
          leaving.map((s) => s.id),
        );
        await client.classSave({ ...classInput(fresh), id: fresh.id, expectedRev: fresh.rev, memberIds });
      }
      await get().reloadClasses();
      await get().openClass(cls.id, get().selectedStudentId);
      get().notify(
        pasteNotice({
          replace: options.replace === true,
          count: get().students.length,
          renamed: imported.renamed,
          leftOut: skippedHere + (imported.conflicts?.length ?? 0),
          left: leaving.length,
        }),
      );
      return null;
    } catch (error) {
      return message(error);
    }
  };

  const addStudent = async (classText: string, numberText: string, nameText: string): Promise<string | null> => {
    if (get().isAiWorking()) return ROSTER_EDIT_AI_BUSY;
    const state = get();
    const cls = selectOpenClass(state);
    if (!cls) return null;
    const no = wholeNumber(numberText);
    if (no === null) return '번호를 적어 주세요.';
    const name = nameText.trim();
    if (name === '') return '이름을 적어 주세요.';
    const mixed = cls.kind !== 'homeroom';
    const place = mixed ? parseClassText(classText) : { grade: cls.grade, ban: cls.ban ?? 1 };
    if (!place) return '반을 「2-3」처럼 적어 주세요.';
    const taken = state.students.find((s) => s.grade === place.grade && s.ban === place.ban && s.no === no);
    if (taken) {
      return `${studentLabel({ ...place, no }, mixed)}번은 이미 ${taken.name} 학생이에요.`;
    }
    const line = mixed ? `${place.grade}\t${place.ban}\t${no}\t${name}` : `${no}\t${name}`;
    const answer = await pasteRoster(line);
    if (answer === null) {
      set({ rosterEdit: null });
      return null;
    }
    if (typeof answer === 'string') return answer;
    if (answer.conflicts.length > 0) return `이미 있는 학생과 이름이 달라요: ${answer.conflicts.join(', ')}`;
    return '추가하지 못했어요.';
  };

  // The shared start of the one-student edits: refused while AI works, needs an open class.
  const rosterEditRefusal = (): string | null => {
    if (get().isAiWorking()) return ROSTER_EDIT_AI_BUSY;
    return selectOpenClass(get()) ? null : '';
  };

  const studentInput = (student: StudentRecord, name: string, no: number) => ({
    id: student.id,
    expectedRev: student.rev,
    name,
    schoolYear: student.schoolYear,
    grade: student.grade,
    ban: student.ban,
    no,
  });

  // Saves one student over the record the page shows, with that record's revision: an edit made
  // elsewhere since (the memo window, another window) is refused, its sentence shown, and only that
  // student read again. The saved record the core answers takes the old one's place.
  const saveStudent = async (student: StudentRecord, name: string, no: number): Promise<string | null> => {
    try {
      get().putStudent(await client.studentSave(studentInput(student, name, no)));
      return null;
    } catch (error) {
      if (isRevisionConflict(error)) await get().reloadStudent(student.id);
      return message(error);
    }
  };

  const shownStudent = (studentId: string) => get().students.find((s) => s.id === studentId);

  const renameStudent = async (studentId: string, name: string): Promise<string | null> => {
    const refusal = rosterEditRefusal();
    if (refusal !== null) return refusal || null;
    const trimmed = name.trim();
    if (trimmed === '') return '이름을 적어 주세요.';
    const student = shownStudent(studentId);
    if (!student) return null;
    const changed = student.name !== trimmed;
    if (changed) {
      const failed = await saveStudent(student, trimmed, student.no);
      if (failed !== null) return failed;
    }
    set({ rosterEdit: null });
    if (changed) get().notify(`이름을 고쳤어요: ${trimmed}`);
    return null;
  };

  const editStudent = async (studentId: string, name: string, numberText: string): Promise<string | null> => {
    const refusal = rosterEditRefusal();
    if (refusal !== null) return refusal || null;
    const trimmed = name.trim();
    if (trimmed === '') return '이름을 적어 주세요.';
    const no = wholeNumber(numberText);
    if (no === null || no > 999) return '번호를 숫자로 적어 주세요.';
    const state = get();
    const homeroom = selectOpenClass(state)?.kind === 'homeroom';
    if (homeroom && state.students.some((s) => s.id !== studentId && s.no === no)) {
      return `${no}번 학생이 이미 있어요.`;
    }
    const student = shownStudent(studentId);
    if (!student || (student.name === trimmed && student.no === no)) return null;
    const failed = await saveStudent(student, trimmed, no);
    if (failed !== null) return failed;
    get().notify(`학생 정보를 고쳤어요: ${no}번 ${trimmed}`);
    return null;
  };

  // Takes the student out of the open class; the record itself goes only when no other class
  // lists the student any more (a student of a homeroom may sit in subject classes too).
  const removeStudent = async (studentId: string): Promise<string | null> => {
    const refusal = rosterEditRefusal();
    if (refusal !== null) return refusal || null;
    const state = get();
    const classId = state.classId ?? '';
    const name = state.students.find((s) => s.id === studentId)?.name ?? '';
    const cls = selectOpenClass(state);
    if (!cls) return null;
    try {
      await client.classSave({
        ...classInput(cls),
        id: cls.id,
        expectedRev: cls.rev,
        memberIds: cls.memberIds.filter((id) => id !== studentId),
      });
    } catch (error) {
      if (isRevisionConflict(error)) await get().reloadClass(cls.id);
      return message(error);
    }
    try {
      const classes = await get().reloadClasses();
      const elsewhere = classes.some((c) => c.id !== classId && c.memberIds.includes(studentId));
      if (!elsewhere) await client.studentDelete(studentId);
      set({ rosterEdit: null });
      const keep = get().selectedStudentId === studentId ? null : get().selectedStudentId;
      await get().openClass(classId, keep);
      get().notify(`${name} 학생을 이 반에서 뺐어요.`);
      return null;
    } catch (error) {
      return message(error);
    }
  };

  const copyClassTable = async (sectionKey: string, shortName: string) => {
    const state = get();
    const cls = selectOpenClass(state);
    if (!cls) return;
    const students =
      state.rosterOrder === 'name'
        ? [...state.students].sort((a, b) => a.name.localeCompare(b.name, 'ko'))
        : state.students;
    const textOf = (id: string) => state.drafts[`${id}:${sectionKey}`]?.current ?? '';
    const text = classTableText(students, textOf, cls.kind === 'subject');
    const limit = state.sections?.[sectionKey as keyof typeof state.sections]?.bytes ?? Infinity;
    const context = recordLintContext(state.settings, cls);
    const unready = students
      .filter((s) => !neisReady(neisFaults(textOf(s.id), sectionKey, limit, state.lintRules, context)))
      .map((s) => `${studentLabel(s, cls.kind === 'subject')}번 ${s.name}`);
    await get().copyWithNotice(text, classColumnNotice(shortName, unready));
  };

  return {
    rosterEdit: null,
    rosterOrder: 'no',
    studentInfoId: null,
    setRosterOrder(order) {
      set({ rosterOrder: order });
    },
    openStudentInfo(studentId) {
      set({ studentInfoId: studentId });
      get().openSheet('student');
    },
    startStudentRename(studentId) {
      if (get().isAiWorking()) {
        get().notify(ROSTER_EDIT_AI_BUSY);
        return;
      }
      set({ rosterEdit: { mode: 'rename', studentId } });
    },
    startRosterEdit(edit) {
      set({ rosterEdit: edit });
    },
    endRosterEdit() {
      set({ rosterEdit: null });
    },
    pasteRoster,
    addStudent,
    renameStudent,
    editStudent,
    removeStudent,
    copyClassTable,
  };
}
