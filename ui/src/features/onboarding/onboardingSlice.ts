// The onboarding slice: the onboarding sheet's state, and creating a class from its class step
// (a homeroom, subject class or club from a pasted roster, or the example homeroom class with its
// memos). A failed creation leaves no half-made mixed class behind; its sentence is the step's
// answer.
import { isMissingCommand, normalizeError } from '../../bridge/errors';
import type { ClassKind, ClassRecord, RosterImportAnswer, SettingsRecord, StudentRecord } from '../../bridge/records';
import {
  DEFAULT_ACTIVITIES,
  DEFAULT_HOMEROOM_NAME,
  homeroomNumbers,
  mostFrequentGrade,
  subjectClassName,
} from '../../lib/classNaming';
import { parseRosterText } from '../../lib/parseRoster';
import { nameClashes, withoutClashes, type NameClashes } from '../../lib/rosterChanges';
import { ALL_CLASH, parsedRosterMessage } from '../../lib/rosterMessages';
import type { SliceContext } from '../../store';
import { SECTION_DOMAIN_WORDS, memoSection } from '../../lib/memoSection';
import { EXAMPLE_NAMES, EXAMPLE_NOTES, EXAMPLE_PROFILES } from './exampleClass';
import { defaultProviderOf, signedInAccount } from '../connection';

export interface OnboardingState {
  step: 'ai' | 'connect' | 'class';
  reconnect?: boolean;
  /** The provider the connect step works on. */
  provider?: string;
  /** A status check of this sheet runs. */
  checking?: boolean;
  kind?: ClassKind;
  conflicts?: string[];
  busy?: boolean;
  error?: string | null;
}

export interface ClassCreation {
  kind: ClassKind;
  name?: string;
  subject?: string;
  grade?: number;
  /** The pasted roster; none for the example class. */
  roster?: string | null;
  skipConflicts?: boolean;
}

export interface OnboardingSlice {
  onboarding: OnboardingState;
  patchOnboarding(fields: Partial<OnboardingState>): void;
  /** The onboarding sheet, opened on `onboarding`. */
  openOnboarding(onboarding: OnboardingState): void;
  /** The onboarding sheet at its class step, for a subject class once a homeroom exists. */
  openClassStep(kind?: ClassKind): void;
  /** null when created; '' when the clashes were put into the step; else the sentence. */
  createClass(input: ClassCreation): Promise<string | null>;
  /** One of the AI step's choices: the connect step of that provider (the clipboard goes on). */
  openConnectStep(provider: string): Promise<void>;
  /** Saves the default provider and goes on: the settings when reconnecting, else the class step. */
  chooseProvider(provider: string): Promise<void>;
  /** At the AI step, a signed-in command-line account becomes the default provider. */
  autoPickProvider(): Promise<void>;
}

export const CLIPBOARD_CHOSEN = '복사·붙이기로 쓸게요. AI 사이트에 붙여 넣고, 답을 다시 붙여 넣는 방식이에요.';

const message = (error: unknown) => normalizeError(error).message;

/** The school year of the settings, this calendar year when they name none. */
export const schoolYearOf = (settings: SettingsRecord | null): number =>
  settings?.profile?.schoolYear ?? new Date().getFullYear();

export function createOnboardingSlice({ set, get, env }: SliceContext): OnboardingSlice {
  const client = env.client;

  const setOnboarding = (fields: Partial<OnboardingState>) => set({ onboarding: { ...get().onboarding, ...fields } });

  const finishCreation = async (classId: string) => {
    setOnboarding({ conflicts: [] });
    await get().reloadClasses();
    await get().openClass(classId);
    get().closeSheet(true);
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
      clashes = nameClashes(parsed.rows, await client.studentList(), schoolYear);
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
      created = await client.classSave({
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
      imported = await client.rosterImportRows({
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
      get().notify(`${what} 만들었어요 · 이름이 다른 ${leftOut}줄은 빼고 넣었어요`);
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

  // Homeroom: the grade and class number come from the name (a name they cannot be read from is
  // refused before anything is made); a class saved before a failed import stays (empty) and
  // the message is shown.
  const createHomeroom = async (input: ClassCreation, schoolYear: number): Promise<string | null> => {
    const name = input.name?.trim() || DEFAULT_HOMEROOM_NAME;
    const numbers = homeroomNumbers(name, schoolYear);
    if (numbers.error !== undefined) return numbers.error;
    const { grade, ban } = numbers;
    const example = input.roster === undefined || input.roster === null;
    let rows = EXAMPLE_NAMES.map((student, index) => ({ grade, ban, no: index + 1, name: student }));
    if (!example) {
      // A line that cannot be read is refused, never left out: the class would miss a student.
      const parsed = parseRosterText(input.roster ?? '', { grade, ban });
      const refusal = parsedRosterMessage(parsed, false, undefined);
      if (refusal) return refusal;
      rows = parsed.rows;
    }
    try {
      const created = await client.classSave({
        name,
        kind: 'homeroom',
        schoolYear,
        grade,
        ban,
        memberIds: [],
        activityNames: [...DEFAULT_ACTIVITIES],
      });
      const imported = await client.rosterImportRows({
        classId: created.id,
        schoolYear,
        rows,
      });
      if (example) await seedExample(imported.students, schoolYear);
      await get().reloadClasses();
      await get().openClass(created.id);
      get().closeSheet(true);
      return null;
    } catch (error) {
      return message(error);
    }
  };

  const createClass = async (input: ClassCreation): Promise<string | null> => {
    const settings = get().settings;
    if (!settings) return null;
    const schoolYear = schoolYearOf(settings);
    setOnboarding({ busy: true, error: null });
    const answer =
      input.kind === 'homeroom' ? await createHomeroom(input, schoolYear) : await createMixedClass(input, schoolYear);
    setOnboarding({ busy: false, error: answer || null });
    if (answer !== null) return answer;
    if (!get().settings?.workbench?.guided) {
      await get().saveWorkbench({ guided: true });
      get().openSheet('guide');
    }
    return null;
  };

  return {
    onboarding: { step: 'ai' },
    patchOnboarding: setOnboarding,
    openOnboarding(onboarding) {
      set({ onboarding });
      get().openSheet('onboard');
    },
    openClassStep(kind) {
      const hasHomeroom = get().classes.some((c) => c.kind === 'homeroom');
      get().openOnboarding({
        step: 'class',
        reconnect: true,
        kind: kind ?? (hasHomeroom ? 'subject' : 'homeroom'),
        conflicts: [],
        busy: false,
        error: null,
      });
    },
    createClass,
    async openConnectStep(provider) {
      if (provider === 'clipboard') {
        await get().chooseProvider(provider);
        if (defaultProviderOf(get().settings) === 'clipboard') get().notify(CLIPBOARD_CHOSEN);
        return;
      }
      setOnboarding({ step: 'connect', provider, checking: true });
      await get().refreshProviders(true);
      setOnboarding({ checking: false });
    },
    async chooseProvider(provider) {
      // A refused save leaves the sheet where it was, so the teacher can try again.
      if (!(await get().setDefaultProvider(provider))) return;
      if (get().onboarding.reconnect) {
        get().openSheet('settings');
        return;
      }
      setOnboarding({ step: 'class', kind: get().onboarding.kind ?? 'homeroom', conflicts: [], error: null });
    },
    async autoPickProvider() {
      const { sheet, onboarding, settings, providers } = get();
      if (sheet !== 'onboard' || onboarding.step !== 'ai') return;
      const found = signedInAccount(settings, providers);
      if (found && found !== defaultProviderOf(settings)) await get().setDefaultProvider(found);
    },
  };
}
