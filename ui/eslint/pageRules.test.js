// The page's own lint rules as `npm run lint` applies them: planted code in a feature's folder,
// linted with the page's ESLint configuration.
import { join } from 'node:path';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const root = join(import.meta.dirname, '..');
const eslint = new ESLint({ cwd: root });

async function problems(file, code) {
  const [result] = await eslint.lintText(code, { filePath: join(root, file) });
  return result.messages
    .filter((m) => m.ruleId?.startsWith('page/') || m.ruleId === 'no-restricted-imports')
    .map((m) => `${m.line}: ${m.message}`);
}

describe('own fields', () => {
  const cases = [
    {
      name: "a slice setting another slice's field",
      file: 'src/features/roster/rosterSlice.ts',
      code: `import type { SliceContext } from '../../store';
export interface RosterSlice { rosterOrder: string; sortByName(): void }
export function createRosterSlice({ set }: SliceContext): RosterSlice {
  return { rosterOrder: 'no', sortByName() { set({ rosterOrder: 'name', classes: [] }); } };
}`,
      found: ["4: `classes` is not a field of this slice: change it through its owner's action."],
    },
    {
      name: 'a foreign field in an updater, a condition and a spread',
      file: 'src/features/roster/rosterSlice.ts',
      code: `import type { SliceContext } from '../../store';
export interface RosterFields { rosterOrder: string }
export function createRosterSlice({ set }: SliceContext) {
  set((s) => (s.rosterOrder ? { rosterOrder: 'no' } : { view: 'room' }));
  set((s) => { if (s) return { drafts: {} }; return {}; });
  set({ ...{ rosterOrder: 'no' } });
}`,
      found: [
        "4: `view` is not a field of this slice: change it through its owner's action.",
        "5: `drafts` is not a field of this slice: change it through its owner's action.",
        '6: a spread in set() hides which fields it writes: name them.',
      ],
    },
    {
      name: "a part of a feature writes its feature's fields only",
      file: 'src/features/roster/planted.ts',
      code: `import type { SliceContext } from '../../store';
export const part = ({ set }: SliceContext) => set({ rosterEdit: null, selectedStudentId: null });`,
      found: ["2: `selectedStudentId` is not a field of this slice: change it through its owner's action."],
    },
    {
      name: "a component's setState of another feature's field",
      file: 'src/features/roster/Planted.tsx',
      code: `import { getPageStore } from '../../store';
export const hide = () => getPageStore().setState({ panelHidden: true });`,
      found: ["2: `panelHidden` is not a field of this slice: change it through its owner's action."],
    },
    {
      name: 'own fields and a local set() outside slices pass',
      file: 'src/features/roster/Planted.tsx',
      code: `const set = (fields: { query: string }) => fields;
export const pick = () => set({ query: '김' });`,
      found: [],
    },
  ];
  for (const c of cases) {
    it(
      c.name,
      async () => {
        expect(await problems(c.file, c.code)).toEqual(c.found);
      },
      30000,
    );
  }
});

describe('feature imports', () => {
  const deep = "Import another feature from its index.ts ('../<feature>'), not one of its modules.";
  const cases = [
    {
      name: "a deep import into another feature's module, imported or re-exported",
      file: 'src/features/roster/Planted.ts',
      code: `import { selectOpenClass } from '../classes/classesSlice';
export { sortStudents } from '../classes/classData';
export const open = selectOpenClass;`,
      found: [
        `1: '../classes/classesSlice' import is restricted from being used by a pattern. ${deep}`,
        `2: '../classes/classData' import is restricted from being used by a pattern. ${deep}`,
      ],
    },
    {
      name: 'a feature importing one that imports it',
      file: 'src/features/update/Planted.ts',
      code: `import { MenuBar } from '../frame';
export const bar = MenuBar;`,
      found: ['1: the features update and frame import each other: move what they share so one only uses the other.'],
    },
    {
      name: "another feature's index, the feature's own modules, lib and the store pass",
      file: 'src/features/roster/Planted.ts',
      code: `import { selectOpenClass } from '../classes';
import { rosterRows } from './rosterRows';
import { parseRosterText } from '../../lib/parseRoster';
import { usePage } from '../../store';
export const all = [selectOpenClass, rosterRows, parseRosterText, usePage];`,
      found: [],
    },
  ];
  for (const c of cases) {
    it(
      c.name,
      async () => {
        expect(await problems(c.file, c.code)).toEqual(c.found);
      },
      30000,
    );
  }
});
