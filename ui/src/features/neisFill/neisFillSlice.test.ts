import { describe, expect, it } from 'vitest';
import type { CommandClient } from '../../bridge/client';
import type { PageState } from '../../store';
import { classKit, makeClass, makeStudent } from '../../testing/sliceKit';
import { createNeisFillSlice } from './neisFillSlice';

const SAMPLES = '/trial/나이스 양식 견본';
const SOURCE = `${SAMPLES}/행특_2학년 3반.xlsx`;
const students = [makeStudent('a', 2, 3, 1, '김하나'), makeStudent('b', 2, 3, 2, '이두리')];
const home = makeClass({ id: 'h', name: '2학년 3반', memberIds: ['a', 'b'] });
const workbook = {
  kind: 'behavior',
  rows: [
    { row: 2, year: '2026', grade: '2', ban: '3', no: '1', name: '김하나', status: '재학' },
    { row: 3, year: '2026', grade: '2', ban: '3', no: '2', name: '', status: '재학' },
  ],
};
const drafts = [
  { id: 'd1', studentId: 'a', sectionKey: 'behavior', current: '성실함.  \n' },
  { id: 'd2', studentId: 'b', sectionKey: 'behavior', current: '밝음.' },
];

// The slice over a recorded client whose shell answers the dialogs from `dialogs`.
function setUp(handlers: Record<string, (...args: never[]) => unknown>, dialogs: { open?: unknown; save?: unknown }) {
  const kit = classKit(
    {
      classId: 'h',
      app: { trial: true, trialSamples: SAMPLES } as PageState['app'],
      sections: {
        behavior: { label: '행동특성 및 종합의견', short: '행동특성 및 종합의견', bytes: 900 },
      } as PageState['sections'],
      sheet: 'neis',
    },
    { classList: () => [home], studentList: () => students, draftList: () => drafts, ...handlers },
  );
  const recorded = kit.context.env.client;
  const shell = {
    dialogOpen: async (options: unknown) => (kit.calls.push(['dialogOpen', [options]]), dialogs.open ?? null),
    dialogSave: async (options: unknown) => (kit.calls.push(['dialogSave', [options]]), dialogs.save ?? null),
  };
  const client = new Proxy(recorded, {
    get: (target, name: string) => (name === 'shell' ? shell : target[name as keyof CommandClient]),
  });
  const slice = createNeisFillSlice({ ...kit.context, env: { ...kit.context.env, client } });
  Object.assign(kit.state, slice);
  return kit;
}

describe('the NEIS fill slice', () => {
  it('opens a workbook from the samples folder, lists classes and students together and loads the chosen class drafts', async () => {
    let listed = 0;
    let answered = false;
    const kit = setUp(
      {
        neisRead: () => workbook,
        classList: async () => {
          listed += 1;
          await Promise.resolve();
          answered = true;
          return [home];
        },
        studentList: () => {
          listed += 1;
          // Both requests went out before either answered.
          expect(answered).toBe(false);
          return students;
        },
      },
      { open: SOURCE },
    );
    await kit.state.openNeisFill();
    expect(listed).toBe(2);
    expect(kit.argsOf('dialogOpen')).toEqual([
      [
        {
          multiple: false,
          directory: false,
          filters: [{ name: '엑셀 파일', extensions: ['xlsx'] }],
          defaultPath: SAMPLES,
        },
      ],
    ]);
    expect(kit.names().filter((n) => !n.startsWith('dialog'))).toEqual([
      'neisRead',
      'classList',
      'studentList',
      'draftList',
    ]);
    expect(kit.argsOf('draftList')).toEqual([[{ classId: 'h' }]]);
    expect(kit.sheets.map(([name]) => name)).toEqual(['neis']);
    const { rows } = kit.state.neisRows();
    expect(rows.map((r) => [r.studentId, r.match, r.state, r.text])).toEqual([
      ['a', 'ok', 'fill', '성실함.'],
      ['b', 'check', 'fill', '밝음.'],
    ]);
  });

  it('ends quietly on a cancelled dialog and toasts a refused workbook without a sheet', async () => {
    const cancelled = setUp({}, { open: null });
    await cancelled.state.openNeisFill();
    expect(cancelled.names()).toEqual(['dialogOpen']);
    const refused = setUp(
      {
        neisRead: () => {
          throw '나이스 양식이 아니에요. 나이스에서 내려받은 엑셀 파일을 골라 주세요.';
        },
      },
      { open: SOURCE },
    );
    await refused.state.openNeisFill();
    expect(refused.errors).toEqual(['나이스 양식이 아니에요. 나이스에서 내려받은 엑셀 파일을 골라 주세요.']);
    expect(refused.sheets).toEqual([]);
  });

  it('saves the fill rows beside the source; a refusal keeps the sheet and its picks', async () => {
    let refuse = true;
    const kit = setUp(
      {
        neisRead: () => workbook,
        neisFill: () => {
          if (refuse) throw '파일 내용이 바뀌었어요. 다시 골라 주세요.';
          return { filled: 1, skipped: 1 };
        },
      },
      { open: SOURCE, save: '/home/t/행특_채움.xlsx' },
    );
    await kit.state.openNeisFill();
    kit.state.setPick(3, '');
    await kit.state.fillAndSave();
    expect(kit.argsOf('dialogSave')).toEqual([
      [{ defaultPath: `${SAMPLES}/행특_2학년 3반_채움.xlsx`, filters: [{ name: '엑셀 파일', extensions: ['xlsx'] }] }],
    ]);
    expect(kit.argsOf('neisFill')).toEqual([
      [{ source: SOURCE, dest: '/home/t/행특_채움.xlsx', kind: 'behavior', cells: [{ row: 2, text: '성실함.' }] }],
    ]);
    expect(kit.errors).toEqual(['파일 내용이 바뀌었어요. 다시 골라 주세요.']);
    expect(kit.state.neis).toMatchObject({ picks: { 3: '' }, saving: false });
    refuse = false;
    await kit.state.fillAndSave();
    expect(kit.state.neis).toBeNull();
    expect(kit.notices).toEqual(['1칸을 채워 저장했어요: 행특_채움.xlsx']);
  });

  it('reloads the drafts and clears the picks when another class is chosen', async () => {
    const other = makeClass({ id: 'h2', name: '2학년 3반 B', memberIds: ['b'] });
    const kit = setUp({ neisRead: () => workbook, classList: () => [home, other] }, { open: SOURCE });
    await kit.state.openNeisFill();
    kit.state.setPick(3, '');
    await kit.state.chooseClass('h2');
    expect(kit.argsOf('draftList')).toEqual([[{ classId: 'h' }], [{ classId: 'h2' }]]);
    expect(kit.state.neis).toMatchObject({ classId: 'h2', picks: {} });
  });
});
