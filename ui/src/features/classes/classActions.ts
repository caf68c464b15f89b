// Store actions that change classes and single students: reloading and opening classes, the
// class settings (name, kind, subject, activities, writing level), deleting the open class after
// a backup, and renaming, correcting and removing one student of the roster. Actions never throw:
// failures go to the notice, or back to the editor that asked as a message.

import { normalizeError } from '../../bridge/errors';
import { KIND_LABELS, wholeNumber, type ClassKind } from '../../lib/classNaming';
import { ROSTER_EDIT_AI_BUSY } from '../../lib/rosterMessages';
import {
  classFields,
  openClassRecord,
  type ClassDeps,
  type ClassLevel,
  type ClassRecord,
  type StudentRecord,
} from './classDeps';

export const LEVEL_LABELS: Record<ClassLevel, string> = {
  basic: '기본',
  growth: '성장',
  strength: '역량',
  outstanding: '탁월',
};

export type ClassChanges = Partial<
  Pick<ClassRecord, 'name' | 'kind' | 'subject' | 'activityNames'>
>;

const message = (error: unknown) => normalizeError(error).message;

export function createClassActions(deps: ClassDeps) {
  const { client, get, set } = deps;

  const replaceClass = (saved: ClassRecord) =>
    set({ classes: get().classes.map((c) => (c.id === saved.id ? saved : c)) });

  const reloadClasses = async (): Promise<ClassRecord[]> => {
    const classes = await client.classList<ClassRecord[]>();
    set({ classes });
    return classes;
  };

  const openClassSafely = async (classId: string, studentId?: string | null) => {
    try {
      await deps.openClass(classId, studentId);
    } catch (error) {
      deps.reportError(error);
    }
  };

  const reopenKeepingSelection = (classId: string) => deps.openClass(classId, get().currentId);

  // Saves changes of the open class with the revision check; true when saved.
  const saveClassSettings = async (changes: ClassChanges): Promise<boolean> => {
    const cls = openClassRecord(get());
    if (!cls) return false;
    const next: ClassChanges = { ...changes };
    if (next.subject !== undefined && next.subject.trim() === '') delete next.subject;
    const input: Record<string, unknown> = { ...classFields(cls), ...next };
    if (next.kind === 'subject' && !cls.subject && !next.subject) input.subject = cls.name;
    try {
      const saved = await client.classSave<ClassRecord>({ ...input, id: cls.id, expectedRev: cls.rev });
      replaceClass(saved);
      if (next.kind !== undefined && next.kind !== cls.kind) {
        await reopenKeepingSelection(cls.id);
        deps.notify(`종류를 바꿨어요: ${KIND_LABELS[next.kind]}`);
      }
      return true;
    } catch (error) {
      deps.reportError(error);
      return false;
    }
  };

  const deleteOpenClass = async () => {
    const state = get();
    const cls = openClassRecord(state);
    if (!cls) return;
    if (state.classes.length < 2) return deps.notify('반이 하나뿐이라 지울 수 없어요.');
    if (deps.isAiWorking()) return deps.notify('AI가 일하는 중이에요. 끝난 뒤에 지워 주세요.');
    try {
      // The backup comes first: when it fails, nothing is deleted.
      const backup = await client.backupNow<{ fileName: string }>();
      await client.classDelete(cls.id);
      const classes = await reloadClasses();
      deps.closeSheet(true);
      const next = classes.find((c) => c.kind === 'homeroom') ?? classes[0];
      if (next) {
        await deps.openClass(next.id);
      } else {
        set({ classId: null, students: [], drafts: {}, notes: [], chats: [], materials: [] });
        deps.openSheet('onboard', { onb: { step: 'class', reconnect: false, kind: 'homeroom' } });
      }
      deps.notify(
        `「${cls.name}」 반을 지웠어요. 그 반의 기록·글·대화는 백업(${backup.fileName})에 남아 있어요.`,
      );
    } catch (error) {
      deps.reportError(error);
    }
  };

  const renameClass = async (classId: string, name: string): Promise<string | null> => {
    const cls = get().classes.find((c) => c.id === classId);
    if (!cls) {
      set({ renameOf: null });
      return null;
    }
    try {
      const saved = await client.classSave<ClassRecord>({
        ...classFields(cls),
        name: name.trim(),
        id: cls.id,
        expectedRev: cls.rev,
      });
      replaceClass(saved);
      set({ renameOf: null });
      return null;
    } catch (error) {
      return message(error);
    }
  };

  const openClassStep = (kind?: ClassKind) => {
    const hasHomeroom = get().classes.some((c) => c.kind === 'homeroom');
    deps.openSheet('onboard', {
      onb: {
        step: 'class',
        reconnect: true,
        kind: kind ?? (hasHomeroom ? 'subject' : 'homeroom'),
        conflicts: [],
        busy: false,
        err: null,
      },
    });
  };

  // The shared start of the one-student edits: refused while AI works, needs an open class.
  const rosterEditRefusal = (): string | null => {
    if (deps.isAiWorking()) return ROSTER_EDIT_AI_BUSY;
    return openClassRecord(get()) ? null : '';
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

  const renameStudent = async (studentId: string, name: string): Promise<string | null> => {
    const refusal = rosterEditRefusal();
    if (refusal !== null) return refusal || null;
    const trimmed = name.trim();
    if (trimmed === '') return '이름을 적어 주세요.';
    try {
      const student = await client.studentGet<StudentRecord>(studentId);
      const changed = student.name !== trimmed;
      if (changed) await client.studentSave(studentInput(student, trimmed, student.no));
      set({ rosterEdit: null });
      await reopenKeepingSelection(get().classId ?? '');
      if (changed) deps.notify(`이름을 고쳤어요: ${trimmed}`);
      return null;
    } catch (error) {
      return message(error);
    }
  };

  const editStudent = async (
    studentId: string,
    name: string,
    numberText: string,
  ): Promise<string | null> => {
    const refusal = rosterEditRefusal();
    if (refusal !== null) return refusal || null;
    const trimmed = name.trim();
    if (trimmed === '') return '이름을 적어 주세요.';
    const no = wholeNumber(numberText);
    if (no === null || no > 999) return '번호를 숫자로 적어 주세요.';
    const state = get();
    const homeroom = openClassRecord(state)?.kind === 'homeroom';
    if (homeroom && state.students.some((s) => s.id !== studentId && s.no === no)) {
      return `${no}번 학생이 이미 있어요.`;
    }
    try {
      const student = await client.studentGet<StudentRecord>(studentId);
      if (student.name === trimmed && student.no === no) return null;
      await client.studentSave(studentInput(student, trimmed, no));
      await reopenKeepingSelection(state.classId ?? '');
      deps.notify(`학생 정보를 고쳤어요: ${no}번 ${trimmed}`);
      return null;
    } catch (error) {
      return message(error);
    }
  };

  // Takes the student out of the open class; the record itself goes only when no other class
  // lists the student any more (a student of a homeroom may sit in subject classes too).
  const removeStudent = async (studentId: string): Promise<string | null> => {
    const refusal = rosterEditRefusal();
    if (refusal !== null) return refusal || null;
    const state = get();
    const classId = state.classId ?? '';
    const name = state.students.find((s) => s.id === studentId)?.name ?? '';
    try {
      const cls = await client.classGet<ClassRecord>(classId);
      await client.classSave({
        ...classFields(cls),
        id: cls.id,
        memberIds: cls.memberIds.filter((id) => id !== studentId),
      });
      const classes = await client.classList<ClassRecord[]>();
      const elsewhere = classes.some((c) => c.id !== classId && c.memberIds.includes(studentId));
      if (!elsewhere) await client.studentDelete(studentId);
      set({ rosterEdit: null, classes });
      const keep = get().currentId === studentId ? null : get().currentId;
      await deps.openClass(classId, keep);
      deps.notify(`${name} 학생을 이 반에서 뺐어요.`);
      return null;
    } catch (error) {
      return message(error);
    }
  };

  // One writing level for every member of the open class; the same level again clears it.
  const setClassLevel = async (level: ClassLevel | null) => {
    const cls = openClassRecord(get());
    if (!cls || cls.memberIds.length === 0) return;
    try {
      const saved = await client.classLevelsSet<ClassRecord>(cls.id, cls.memberIds, level);
      replaceClass(saved);
      const lead = cls.memberIds.length > 1 ? '반 전체 ' : '';
      deps.notify(lead + (level ? `글 수준: ${LEVEL_LABELS[level]}` : '글 수준을 지웠어요.'));
    } catch (error) {
      deps.notifyError(message(error));
    }
  };

  return {
    reloadClasses,
    openClassSafely,
    saveClassSettings,
    deleteOpenClass,
    renameClass,
    openClassStep,
    renameStudent,
    editStudent,
    removeStudent,
    setClassLevel,
  };
}

/** The level every member shares; 'mixed' when members differ; null when none is set. */
export function classWideLevel(
  cls: Pick<ClassRecord, 'levels'>,
  memberIds: readonly string[],
): ClassLevel | 'mixed' | null {
  const levels = new Set(memberIds.map((id) => cls.levels?.[id] ?? null));
  if (levels.size === 0) return null;
  if (levels.size > 1) return 'mixed';
  return [...levels][0] ?? null;
}
