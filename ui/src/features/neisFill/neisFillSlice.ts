// The NEIS fill sheet's slice: choosing a downloaded NEIS workbook, reading it, choosing the class
// it belongs to, the teacher's picks for doubtful rows and the tick that fills over-long texts
// anyway, and saving the filled copy under a new name. Every failure is a toast with its message;
// a refused save keeps the sheet and its picks.
import type { ClassRecord, DraftRecord, StudentRecord } from '../../bridge/records';
import type { SectionInfo, SectionKey } from '../../lib/sections';
import type { SliceContext } from '../../store';
import {
  baseName,
  chooseNeisClass,
  classCandidates,
  DEFAULT_NEIS_LIMIT,
  filledFileName,
  folderOf,
  matchRows,
  NEIS_AREAS,
  readTemplate,
  type NeisTemplate,
  type RowResult,
} from './neisMatch';

export const EXCEL_FILTER = '엑셀 파일';
const NOT_NEIS = '나이스 양식이 아니에요. 나이스에서 내려받은 엑셀 파일을 골라 주세요.';

export interface NeisFillState {
  path: string;
  tpl: NeisTemplate;
  /** The classes as listed when the workbook was opened. */
  classes: ClassRecord[];
  classId: string | null;
  /** Every student, by id. */
  all: Record<string, StudentRecord>;
  /** The drafts of the chosen class. */
  drafts: DraftRecord[];
  /** Row number -> student id, or "" for a row the teacher skips. */
  picks: Record<number, string>;
  force: boolean;
  saving: boolean;
}

export interface NeisFillFields {
  neis: NeisFillState | null;
}

export interface NeisFillActions {
  openNeisFill(): Promise<void>;
  chooseClass(classId: string): Promise<void>;
  setPick(row: number, studentId: string): void;
  setForce(force: boolean): void;
  fillAndSave(): Promise<void>;
  /** The rows of the open workbook against its chosen class, with the area's limit. */
  neisRows(): { rows: RowResult[]; limit: number };
}

export type NeisFillSlice = NeisFillFields & NeisFillActions;

/** The rows of the open workbook against its chosen class, with the area's limit. */
export function neisSheetRows(
  neis: NeisFillState | null,
  sections: Readonly<Record<SectionKey, SectionInfo>>,
): { rows: RowResult[]; limit: number } {
  if (!neis) return { rows: [], limit: DEFAULT_NEIS_LIMIT };
  const limit = sections[NEIS_AREAS[neis.tpl.kind].section]?.bytes || DEFAULT_NEIS_LIMIT;
  const rows = matchRows({
    tpl: neis.tpl,
    cls: neis.classes.find((c) => c.id === neis.classId) ?? null,
    students: new Map(Object.entries(neis.all)),
    drafts: neis.drafts,
    picks: neis.picks,
    force: neis.force,
    limit,
  });
  return { rows, limit };
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function createNeisFillSlice({ set, get, env }: SliceContext): NeisFillSlice {
  const client = env.client;
  // Drafts that arrive for a class chosen before the last choice are dropped.
  let choosing = 0;

  const loadDrafts = async (classId: string | null): Promise<DraftRecord[]> =>
    classId ? list<DraftRecord>(await client.draftList({ classId })) : [];

  const startFolder = () => {
    const samples = get().app?.trialSamples;
    return typeof samples === 'string' && samples !== '' ? samples : undefined;
  };

  return {
    neis: null,

    async openNeisFill() {
      try {
        const folder = startFolder();
        const path = await client.shell.dialogOpen({
          multiple: false,
          directory: false,
          filters: [{ name: EXCEL_FILTER, extensions: ['xlsx'] }],
          ...(folder ? { defaultPath: folder } : {}),
        });
        if (typeof path !== 'string' || path === '') return;
        const tpl = readTemplate(await client.neisRead(path));
        if (!tpl) return void get().notifyError(NOT_NEIS);
        const [classes, students] = await Promise.all([client.classList(), client.studentList()]);
        const all = Object.fromEntries(list<StudentRecord>(students).map((s) => [s.id, s]));
        const candidates = classCandidates(list<ClassRecord>(classes), tpl.kind);
        const classId = chooseNeisClass(candidates, tpl, new Map(Object.entries(all)), get().classId);
        const ticket = ++choosing;
        const drafts = await loadDrafts(classId);
        if (ticket !== choosing) return;
        set({
          neis: { path, tpl, classes: list(classes), classId, all, drafts, picks: {}, force: false, saving: false },
        });
        get().openSheet('neis');
      } catch (error) {
        get().reportError(error);
      }
    },

    async chooseClass(classId) {
      const before = get().neis;
      if (!before || before.saving || classId === before.classId) return;
      const ticket = ++choosing;
      set({ neis: { ...before, classId, drafts: [], picks: {} } });
      try {
        const drafts = await loadDrafts(classId);
        const now = get().neis;
        if (ticket !== choosing || !now || now.classId !== classId) return;
        set({ neis: { ...now, drafts } });
      } catch (error) {
        get().reportError(error);
      }
    },

    setPick(row, studentId) {
      const neis = get().neis;
      if (!neis || neis.saving) return;
      set({ neis: { ...neis, picks: { ...neis.picks, [row]: studentId } } });
    },

    setForce(force) {
      const neis = get().neis;
      if (neis) set({ neis: { ...neis, force } });
    },

    neisRows() {
      return neisSheetRows(get().neis, get().sections);
    },

    async fillAndSave() {
      const neis = get().neis;
      if (!neis || neis.saving) return;
      const cells = get()
        .neisRows()
        .rows.filter((r) => r.state === 'fill')
        .map((r) => ({ row: r.row, text: r.text }));
      if (cells.length === 0) return;
      const saving = (flag: boolean) => {
        const now = get().neis;
        if (now) set({ neis: { ...now, saving: flag } });
      };
      try {
        const dest = await client.shell.dialogSave({
          defaultPath: `${folderOf(neis.path)}${filledFileName(baseName(neis.path))}`,
          filters: [{ name: EXCEL_FILTER, extensions: ['xlsx'] }],
        });
        if (typeof dest !== 'string' || dest === '') return;
        saving(true);
        const answer = await client.neisFill({ source: neis.path, dest, kind: neis.tpl.kind, cells });
        set({ neis: null });
        if (get().sheet === 'neis') get().closeSheet();
        get().notify(`${answer?.filled ?? cells.length}칸을 채워 저장했어요: ${baseName(dest)}`);
      } catch (error) {
        saving(false);
        get().reportError(error);
      }
    },
  };
}
