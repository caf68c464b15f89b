// A small stand-in for the page store and the command client, for the class, roster and
// onboarding slice tests: the slice under test runs on a plain state object whose actions of
// other slices (notices, sheets, opening a class, the class slice's record keeping, saving the
// workbench block) are recorded fakes; every client method call is recorded, answered by a
// handler of that method or with undefined. Test code only.
import type { CommandClient } from '../bridge/client';
import type { ClassRecord, StudentRecord } from '../bridge/records';
import { globalTimers, type PageEnv } from '../pageEnv';
import type { PageState, SliceContext } from '../store';

type Handler = (...args: never[]) => unknown;

export interface Kit {
  context: SliceContext;
  state: PageState;
  calls: Array<[string, unknown[]]>;
  notices: string[];
  errors: unknown[];
  sheets: Array<[string, Partial<PageState> | undefined]>;
  names(): string[];
  argsOf(method: string): unknown[][];
}

export function makeClass(fields: Partial<ClassRecord> & { id: string }): ClassRecord {
  return { name: fields.id, kind: 'homeroom', schoolYear: 2026, grade: 2, ban: 3, memberIds: [], rev: 1, ...fields };
}

export function makeStudent(
  id: string,
  grade: number,
  ban: number,
  no: number,
  name: string,
  schoolYear = 2026,
): StudentRecord {
  return { id, key: `${schoolYear}-${grade}-${ban}-${no}`, name, schoolYear, grade, ban, no, rev: 1 };
}

export function classKit(
  initial: Partial<PageState>,
  handlers: Record<string, Handler> = {},
  options: { aiWorking?: boolean; clipboard?: boolean } = {},
): Kit {
  const calls: Array<[string, unknown[]]> = [];
  const client = new Proxy(
    {},
    {
      get:
        (_target, name: string) =>
        async (...args: unknown[]) => {
          calls.push([name, args]);
          const handler = handlers[name] as ((...a: unknown[]) => unknown) | undefined;
          return handler ? handler(...args) : undefined;
        },
    },
  ) as unknown as CommandClient;
  const notices: string[] = [];
  const errors: unknown[] = [];
  const sheets: Kit['sheets'] = [];
  const fakes: Partial<PageState> = {
    notify: (message) => notices.push(message),
    notifyError: (message) => notices.push(message),
    reportError: (error) => void errors.push(error),
    isAiWorking: () => options.aiWorking === true,
    openClass: async (classId) => {
      calls.push(['openClass', [classId]]);
      const handler = handlers.openClass as ((id: string) => unknown) | undefined;
      if (handler) await handler(classId);
      state.classId = classId;
    },
    openSheet: (name, fields) => {
      sheets.push([name, fields]);
      Object.assign(state, fields ?? {});
    },
    openOnboarding: (onboarding) => {
      sheets.push(['onboard', { onboarding }]);
      state.onboarding = onboarding;
    },
    closeSheet: () => void sheets.push(['(closed)', undefined]),
    saveWorkbench: async (changes) => {
      calls.push(['saveWorkbench', [changes]]);
    },
    // The class slice's record keeping, as the real one does it, over the recorded client.
    reloadClasses: async () => {
      state.classes = await client.classList();
      return state.classes;
    },
    putClass: (saved) => {
      state.classes = state.classes.map((c) => (c.id === saved.id ? saved : c));
    },
    reloadClass: async (classId) => state.putClass(await client.classGet(classId)),
    putStudent: (saved) => {
      state.students = state.students.map((s) => (s.id === saved.id ? saved : s));
    },
    reloadStudent: async (studentId) => state.putStudent(await client.studentGet(studentId)),
    copyWithNotice: async (text, success) => {
      if (await env.writeClipboard(text)) notices.push(success);
      else sheets.push(['copy', { copyText: text }]);
    },
  };
  const state = {
    settings: { profile: { schoolYear: 2026 }, workbench: { guided: true } },
    classes: [],
    classId: null,
    students: [],
    selectedStudentId: null,
    drafts: {},
    onboarding: { step: 'ai' },
    rosterEdit: null,
    rosterOrder: 'no',
    renamingClassId: null,
    ...fakes,
    ...initial,
  } as unknown as PageState;
  const env: PageEnv = {
    client,
    storage: null,
    now: () => Date.UTC(2026, 3, 1),
    randomBytes: (n) => new Uint8Array(n),
    ...globalTimers,
    writeClipboard: async () => options.clipboard !== false,
    setTitle: () => undefined,
    blurActive: () => undefined,
  };
  const context: SliceContext = {
    env,
    get: () => state,
    set: (fields) => Object.assign(state, typeof fields === 'function' ? fields(state) : fields),
  };
  return {
    context,
    state,
    calls,
    notices,
    errors,
    sheets,
    names: () => calls.map(([name]) => name),
    argsOf: (method) => calls.filter(([name]) => name === method).map(([, args]) => args),
  };
}
