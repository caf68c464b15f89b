// A small stand-in for the page store and the command client, for the class and roster action
// tests: every client method call is recorded, answered by a handler of that method or with
// undefined. Test code only.

import type { CommandClient } from '../bridge/client';
import type { ClassDeps, ClassRecord, ClassStoreFields, StudentRecord } from '../features/classes/classDeps';

type Handler = (...args: never[]) => unknown;

export interface Kit {
  deps: ClassDeps;
  state: ClassStoreFields & Record<string, unknown>;
  calls: Array<[string, unknown[]]>;
  notices: string[];
  errors: unknown[];
  sheets: Array<[string, Record<string, unknown> | undefined]>;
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
  initial: Partial<ClassStoreFields>,
  handlers: Record<string, Handler> = {},
  options: { aiWorking?: boolean; clipboard?: boolean } = {},
): Kit {
  const calls: Array<[string, unknown[]]> = [];
  const state = {
    settings: { profile: { schoolYear: 2026 }, workbench: { guided: true } },
    classes: [],
    classId: null,
    students: [],
    currentId: null,
    drafts: {},
    onb: { step: 'ai' },
    rosterEdit: null,
    renameOf: null,
    ...initial,
  } as ClassStoreFields & Record<string, unknown>;
  const client = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        async (...args: unknown[]) => {
          calls.push([name, args]);
          const handler = handlers[name] as ((...a: unknown[]) => unknown) | undefined;
          return handler ? handler(...args) : undefined;
        },
    },
  ) as unknown as CommandClient;
  const kit: Kit = {
    state,
    calls,
    notices: [],
    errors: [],
    sheets: [],
    names: () => calls.map(([name]) => name),
    argsOf: (method) => calls.filter(([name]) => name === method).map(([, args]) => args),
    deps: {
      client,
      get: () => state,
      set: (fields) => Object.assign(state, fields),
      notify: (message) => kit.notices.push(message),
      notifyError: (message) => kit.notices.push(message),
      reportError: (error) => kit.errors.push(error),
      isAiWorking: () => options.aiWorking === true,
      openClass: async (classId) => {
        calls.push(['openClass', [classId]]);
        const handler = handlers.openClass as ((id: string) => unknown) | undefined;
        if (handler) await handler(classId);
        state.classId = classId;
      },
      openSheet: (name, fields) => {
        kit.sheets.push([name, fields]);
        Object.assign(state, fields ?? {});
      },
      closeSheet: () => kit.sheets.push(['(closed)', undefined]),
      saveWorkbench: async (changes) => {
        calls.push(['saveWorkbench', [changes]]);
      },
      writeClipboard: async () => options.clipboard !== false,
    },
  };
  return kit;
}
