// Store actions that bring pasted rosters in: adding to or replacing the open class's roster,
// adding one student, creating a class from the onboarding sheet's class step (with a roster or
// as the example class), and copying the whole class for a spreadsheet. Rosters that cannot be
// read never reach the core; a mixed class (subject or club) never renames a student, so name
// clashes are asked first, and so are the students a replacement would take out.

import { isMissingCommand, normalizeError } from '../../bridge/errors';
import {
  DEFAULT_ACTIVITIES,
  DEFAULT_HOMEROOM_NAME,
  homeroomNumbers,
  mostFrequentGrade,
  parseClassText,
  studentLabel,
  subjectClassName,
  wholeNumber,
  type ClassKind,
} from '../../lib/classNaming';
import {
  EXAMPLE_NAMES,
  EXAMPLE_NOTES,
  EXAMPLE_PROFILES,
  SECTION_DOMAIN_WORDS,
  memoSection,
} from '../onboarding/exampleClass';
import { parseRosterText, type RosterRow } from '../../lib/parseRoster';
import {
  classTableText,
  leavingLine,
  leavingStudents,
  nameClashes,
  pasteNotice,
  replacedMembers,
  withoutClashes,
  type NameClashes,
} from './rosterChanges';
import {
  ALL_CLASH,
  NO_ROWS_HOMEROOM,
  ROSTER_AI_BUSY,
  ROSTER_EDIT_AI_BUSY,
  parsedRosterMessage,
} from '../../lib/rosterMessages';
import {
  classFields,
  openClassRecord,
  type ClassDeps,
  type ClassRecord,
  type RosterImportAnswer,
  type StudentRecord,
} from '../classes/classDeps';

export interface PasteOptions {
  replace?: boolean;
  /** The grade picked for rows without one (mixed classes only). */
  grade?: number;
  skipConflicts?: boolean;
  removeOk?: boolean;
}

/** null: done (or nothing to do); a text: the error line; else the questions to ask first. */
export type PasteAnswer = null | string | { conflicts: string[]; leaving: string[] };

export interface ClassCreation {
  kind: ClassKind;
  name?: string;
  subject?: string;
  grade?: number;
  /** The pasted roster; none for the example class. */
  roster?: string | null;
  skipConflicts?: boolean;
}

const message = (error: unknown) => normalizeError(error).message;

export function createRosterActions(deps: ClassDeps) {
  const { client, get, set } = deps;

  const findNameClashes = async (rows: RosterRow[], schoolYear: number): Promise<NameClashes> => {
    const students = await client.studentList<StudentRecord[]>();
    return nameClashes(rows, students, schoolYear);
  };

  const pasteRoster = async (text: string, options: PasteOptions = {}): Promise<PasteAnswer> => {
    const cls = openClassRecord(get());
    if (!cls || !get().settings) return null;
    if (deps.isAiWorking()) return ROSTER_AI_BUSY;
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
        const clashes = await findNameClashes(parsed.rows, cls.schoolYear);
        if (clashes.lines.length > 0 && !options.skipConflicts) {
          return { conflicts: clashes.lines, leaving: [] };
        }
        kept = withoutClashes(parsed.rows, clashes.clash);
        skippedHere = clashes.clash.length;
        if (kept.length === 0) return ALL_CLASH;
      }
      let leaving: StudentRecord[] = [];
      if (options.replace) {
        const present = await client.studentList<StudentRecord[]>({ classId: cls.id });
        leaving = leavingStudents(present, parsed.rows, cls.schoolYear);
        if (leaving.length > 0 && !options.removeOk) {
          return { conflicts: [], leaving: leaving.map((s) => leavingLine(s, mixed)) };
        }
      }
      const imported = await client.rosterImportRows<RosterImportAnswer>({
        classId: cls.id,
        schoolYear: cls.schoolYear,
        rows: kept,
      });
      if (options.replace) {
        const fresh = await client.classGet<ClassRecord>(cls.id);
        const memberIds = replacedMembers(
          imported.students.map((s) => s.id),
          fresh.memberIds,
          leaving.map((s) => s.id),
        );
        await client.classSave({ ...classFields(fresh), id: fresh.id, memberIds });
      }
      set({ classes: await client.classList<ClassRecord[]>() });
      await deps.openClass(cls.id, get().currentId);
      deps.notify(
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

  const addStudent = async (
    classText: string,
    numberText: string,
    nameText: string,
  ): Promise<string | null> => {
    if (deps.isAiWorking()) return ROSTER_EDIT_AI_BUSY;
    const state = get();
    const cls = openClassRecord(state);
    if (!cls) return null;
    const no = wholeNumber(numberText);
    if (no === null) return '번호를 적어 주세요.';
    const name = nameText.trim();
    if (name === '') return '이름을 적어 주세요.';
    const mixed = cls.kind !== 'homeroom';
    const place = mixed ? parseClassText(classText) : { grade: cls.grade, ban: cls.ban ?? 1 };
    if (!place) return '반을 「2-3」처럼 적어 주세요.';
    const taken = state.students.find(
      (s) => s.grade === place.grade && s.ban === place.ban && s.no === no,
    );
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

  const setOnboarding = (fields: Record<string, unknown>) =>
    set({ onb: { ...get().onb, ...fields } });

  const finishCreation = async (classId: string) => {
    setOnboarding({ conflicts: [] });
    set({ classes: await client.classList<ClassRecord[]>() });
    await deps.openClass(classId);
    deps.closeSheet(true);
  };

  // Subject class or club: a roster is needed, clashes are asked, and a failed import takes the
  // new class away again so no empty half-made class stays behind.
  const createMixedClass = async (input: ClassCreation, schoolYear: number): Promise<string | null> => {
    const subject = input.subject?.trim() ?? '';
    if (input.kind === 'subject' && subject === '') return '과목 이름을 적어 주세요.';
    const name = input.name?.trim() ?? '';
    if (input.kind === 'club' && name === '') return '동아리 이름을 적어 주세요.';
    const parsed = parseRosterText(input.roster ?? '', input.grade === undefined ? {} : { grade: input.grade });
    const refusal = parsedRosterMessage(parsed, true, input.grade);
    if (refusal) return refusal;
    let clashes: NameClashes;
    try {
      clashes = await findNameClashes(parsed.rows, schoolYear);
    } catch (error) {
      return message(error);
    }
    if (clashes.lines.length > 0 && !input.skipConflicts) {
      setOnboarding({ conflicts: clashes.lines });
      return '';
    }
    const kept = withoutClashes(parsed.rows, clashes.clash);
    if (kept.length === 0) return ALL_CLASH;
    let created: ClassRecord;
    try {
      created = await client.classSave<ClassRecord>({
        name: name !== '' ? name : subjectClassName(subject, kept),
        kind: input.kind,
        schoolYear,
        grade: mostFrequentGrade(kept) ?? 1,
        ...(input.kind === 'subject' ? { subject } : {}),
        memberIds: [],
        activityNames: [],
      });
    } catch (error) {
      return message(error);
    }
    let imported: RosterImportAnswer;
    try {
      imported = await client.rosterImportRows<RosterImportAnswer>({
        classId: created.id,
        schoolYear,
        rows: kept,
      });
    } catch (error) {
      await client.classDelete(created.id).catch(() => undefined);
      return message(error);
    }
    try {
      await finishCreation(created.id);
    } catch (error) {
      return message(error);
    }
    const leftOut = clashes.clash.length + (imported.conflicts?.length ?? 0);
    if (leftOut > 0) {
      const what = input.kind === 'club' ? '동아리를' : '교과 반을';
      deps.notify(`${what} 만들었어요 · 이름이 다른 ${leftOut}줄은 빼고 넣었어요`);
    }
    return null;
  };

  // The example class's memos and conversation profiles for the students that were imported.
  // Conversations are saved where this core has them; without the chat commands they are left
  // out and the class still works.
  const seedExample = async (imported: StudentRecord[], schoolYear: number) => {
    const idOf = new Map(imported.map((s) => [s.name, s.id] as const));
    for (const note of EXAMPLE_NOTES) {
      const studentId = idOf.get(note.name);
      if (!studentId) continue;
      const section = memoSection(note.text);
      await client.noteSave({
        studentId,
        date: `${schoolYear}-${note.date}`,
        domain: SECTION_DOMAIN_WORDS[section],
        activity: '메모',
        evidence: note.text,
        tags: ['메모'],
        sectionKeys: [section],
      });
    }
    for (const { name, profile } of EXAMPLE_PROFILES) {
      const studentId = idOf.get(name);
      if (!studentId) continue;
      try {
        await client.chatSave({
          target: { kind: 'student', studentId },
          messages: [],
          profile: { role: profile.role ?? '', club: profile.club ?? '', career: '' },
          idk: 0,
        });
      } catch (error) {
        if (isMissingCommand(error)) return;
        throw error;
      }
    }
  };

  // Homeroom: the grade and class number come from the name; a class saved before a failed
  // import stays (empty) and the message is shown.
  const createHomeroom = async (input: ClassCreation, schoolYear: number): Promise<string | null> => {
    const name = input.name?.trim() || DEFAULT_HOMEROOM_NAME;
    const { grade, ban } = homeroomNumbers(name);
    const example = input.roster === undefined || input.roster === null;
    const rows = example
      ? EXAMPLE_NAMES.map((student, index) => ({ grade, ban, no: index + 1, name: student }))
      : parseRosterText(input.roster ?? '', { grade, ban }).rows;
    if (rows.length === 0) return NO_ROWS_HOMEROOM;
    try {
      const created = await client.classSave<ClassRecord>({
        name,
        kind: 'homeroom',
        schoolYear,
        grade,
        ban,
        memberIds: [],
        activityNames: [...DEFAULT_ACTIVITIES],
      });
      const imported = await client.rosterImportRows<RosterImportAnswer>({
        classId: created.id,
        schoolYear,
        rows,
      });
      if (example) await seedExample(imported.students, schoolYear);
      set({ classes: await client.classList<ClassRecord[]>() });
      await deps.openClass(created.id);
      deps.closeSheet(true);
      return null;
    } catch (error) {
      return message(error);
    }
  };

  const createClass = async (input: ClassCreation): Promise<string | null> => {
    const settings = get().settings;
    if (!settings) return null;
    const schoolYear = settings.profile?.schoolYear ?? new Date().getFullYear();
    setOnboarding({ busy: true, err: null });
    const answer =
      input.kind === 'homeroom'
        ? await createHomeroom(input, schoolYear)
        : await createMixedClass(input, schoolYear);
    setOnboarding({ busy: false, err: answer || null });
    if (answer !== null) return answer;
    if (!get().settings?.workbench?.guided) {
      await deps.saveWorkbench({ guided: true });
      deps.openSheet('guide');
    }
    return null;
  };

  const copyClassTable = async (sectionKey: string, shortName: string) => {
    const state = get();
    const cls = openClassRecord(state);
    if (!cls) return;
    const students =
      state.rosterSort === 'name'
        ? [...state.students].sort((a, b) => a.name.localeCompare(b.name, 'ko'))
        : state.students;
    const text = classTableText(
      students,
      (id) => state.drafts[`${id}:${sectionKey}`]?.current ?? '',
      cls.kind === 'subject',
    );
    if (await deps.writeClipboard(text)) {
      deps.notify(`${shortName} 반 전체를 복사했어요. 엑셀에 붙여 넣으세요.`);
    } else {
      deps.openSheet('copy', { copyText: text });
    }
  };

  return { findNameClashes, pasteRoster, addStudent, createClass, copyClassTable };
}
