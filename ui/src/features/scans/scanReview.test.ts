// The review sheet's operations over a scripted core: where it opens, late answers dropped by
// generation and material, the choices sent, and how the sheet ends (confirmed, refused, closed).
import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { createPageStore } from '../../store';
import { deferred, scriptedCore, testEnv, type CoreHandler } from '../../testing/scriptedCore';
import { reviewStore } from './reviewStore';
import {
  addArea,
  backToReport,
  closeScanReview,
  drawFormBox,
  findWithBoxes,
  markAndGoOn,
  goConfirm,
  lookFurther,
  openScanReview,
  pickOwner,
  sendBatch,
  startMarking,
} from './scanReview';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

const material = (id: string, over: Partial<MaterialRecord> = {}): MaterialRecord => ({
  id,
  classId: 'c1',
  name: `${id}.pdf`,
  kind: 'pdf',
  scan: 'scan',
  status: 'needs-ai',
  scanState: { step: 'waiting' },
  ...over,
});

const twoStudents = {
  pages: 4,
  batch: true,
  assign: 'order',
  groups: [
    { index: 0, pages: [1, 2], status: 'auto', studentId: 's1' },
    { index: 1, pages: [3, 4], status: 'check', studentId: 's2', candidates: [{ studentId: 's2', share: 0.7 }] },
  ],
};

function setUp(table: Record<string, CoreHandler>) {
  const core = scriptedCore({
    chat_list: () => [],
    student_list: () => [
      { id: 's1', no: 3, name: '홍길동', schoolYear: 2026, grade: 2, ban: 3 },
      { id: 's2', no: 7, name: '김민준', schoolYear: 2026, grade: 2, ban: 3 },
    ],
    ...table,
  });
  const store = createPageStore(testEnv(core.client));
  store.setState({ classId: 'c1', files: [material('a'), material('b')] });
  const ui = () => reviewStore.getState().ui;
  const sentOf = (name: string) => core.calls.filter((c) => c.name === name).map((c) => c.args?.input ?? c.args);
  return { core, store, ui, sentOf };
}

describe('opening the review', () => {
  it.each<[string, MaterialRecord, object, string, number[], number[]]>([
    ['a report', material('a'), twoStudents, 'report', [], []],
    [
      'cells to draw',
      material('a'),
      { pages: 2, needsBoxes: true, firstPage: 'AAAA', unreadable: [2] },
      'boxes',
      [2],
      [],
    ],
    [
      'a photo that cannot leave as it is',
      material('a', { kind: 'image', scan: 'image' }),
      { pages: 1, unreadable: [1] },
      'stop',
      [1],
      [],
    ],
    [
      'a page hidden by hand before',
      material('a', { scanState: { step: 'waiting', marks: [{ page: 2, marks: [{ x: 0, y: 0, w: 1, h: 1 }] }] } }),
      { pages: 3, unreadable: [2, 3] },
      'report',
      [3],
      [2],
    ],
  ])('%s', async (_, stored, report, step, unreadable, marked) => {
    const t = setUp({ scan_result: () => ({ material: stored, report }) });
    void openScanReview('a');
    await tick();
    expect(t.store.getState().sheet).toBe('scan');
    expect(t.ui()).toMatchObject({ step, unreadable, marked });
    if (step === 'boxes') expect(t.ui()?.markImage).toBe('AAAA');
    closeScanReview();
  });

  it('starts from the stored choices, else one per group', async () => {
    const stored = material('a', {
      scanState: { step: 'waiting', choices: [{ index: 1, studentId: 's1', exclude: false }] },
    });
    const t = setUp({ scan_result: () => ({ material: stored, report: twoStudents }) });
    void openScanReview('a');
    await tick();
    expect(t.ui()?.choices).toEqual([
      { index: 0, studentId: 's1' },
      { index: 1, studentId: 's1', exclude: false },
    ]);
    closeScanReview();
  });
});

describe('late answers', () => {
  it('drops a check picture that arrives after the step changed', async () => {
    const picture = deferred<string>();
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: twoStudents }),
      scan_preview: () => picture.promise,
    });
    void openScanReview('a', { step: 'confirm', view: 'look' });
    await tick();
    expect(t.ui()).toMatchObject({ step: 'confirm', view: 'look' });
    backToReport();
    picture.resolve('late');
    await tick();
    expect(t.ui()?.step).toBe('report');
    expect(t.ui()?.previews).toEqual([]);
    closeScanReview();
  });

  it('drops a marking picture of another material, and the first caller hears nothing was confirmed', async () => {
    const picture = deferred<string>();
    const t = setUp({
      scan_result: (args) => ({ material: material(String(args?.id)), report: { pages: 2, unreadable: [2] } }),
      scan_preview: () => picture.promise,
    });
    const first = openScanReview('a');
    await tick();
    startMarking();
    await tick();
    expect(t.ui()).toMatchObject({ id: 'a', step: 'areas', markPage: 2 });
    void openScanReview('b');
    await expect(first).resolves.toBe(false);
    await tick();
    picture.resolve('late');
    await tick();
    expect(t.ui()).toMatchObject({ id: 'b', step: 'report', markImage: null });
    closeScanReview();
  });

  it('fetches the check pictures one after another and the next six on asking', async () => {
    const report = {
      pages: 8,
      batch: true,
      groups: Array.from({ length: 8 }, (_, i) => ({ index: i, pages: [i + 1], status: 'auto', studentId: 's1' })),
    };
    const t = setUp({
      scan_result: () => ({ material: material('a'), report }),
      scan_preview: (args) => `p${(args?.input as { page: number }).page}`,
    });
    void openScanReview('a', { step: 'confirm', view: 'look' });
    for (let i = 0; i < 10; i++) await tick();
    expect(t.sentOf('scan_preview')).toEqual([1, 2, 3].map((page) => ({ id: 'a', page, side: 600 })));
    lookFurther();
    for (let i = 0; i < 10; i++) await tick();
    expect(t.sentOf('scan_preview').map((p) => (p as { page: number }).page)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(t.ui()?.previews.map((p) => p.who)).toContain('4쪽 · 학생03');
    closeScanReview();
  });
});

describe('steps', () => {
  it('skips a check picture that fails', async () => {
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: twoStudents }),
      scan_preview: (args) => {
        if ((args?.input as { page: number }).page === 1) throw '그림을 열지 못했습니다';
        return 'p3';
      },
    });
    void openScanReview('a', { step: 'confirm', view: 'look' });
    for (let i = 0; i < 10; i++) await tick();
    expect(t.ui()?.previews.map((p) => p.page)).toEqual([3]);
    expect(t.ui()?.fetching).toBe(false);
    closeScanReview();
  });

  it('marks each unreadable page in turn, then confirms; a failed mark stops', async () => {
    let fail = false;
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: { pages: 3, unreadable: [2, 3], groups: [] } }),
      scan_preview: () => 'pic',
      scan_mark: () => {
        if (fail) throw '저장하지 못했어요.';
        return material('a');
      },
    });
    void openScanReview('a');
    await tick();
    startMarking();
    await tick();
    const box = { x: 0.1, y: 0.1, w: 0.2, h: 0.2 };
    addArea(box);
    await markAndGoOn();
    await tick();
    expect(t.ui()).toMatchObject({
      step: 'areas',
      markPage: 3,
      unreadable: [3],
      marked: [2],
      markImage: 'pic',
      areas: [],
    });
    expect(t.sentOf('scan_mark')).toEqual([{ id: 'a', page: 2, marks: [box] }]);
    fail = true;
    addArea(box);
    await markAndGoOn();
    expect(t.ui()).toMatchObject({ step: 'stop', stop: { title: '가리지 못했어요', body: '저장하지 못했어요.' } });
    closeScanReview();
  });

  it('searches again with the drawn cells, or stops when that fails', async () => {
    let fail = false;
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: { pages: 2, needsBoxes: true, unreadable: [2] } }),
      scan_finish: () => {
        if (fail) throw '살펴본 쪽이 지금 메모리에 없어요.';
        return {
          material: material('a'),
          report: { ...twoStudents, assign: 'unknown', form: { name: 'a', savedBefore: false, marked: true } },
        };
      },
    });
    void openScanReview('a');
    await tick();
    const number = { x: 0.1, y: 0.1, w: 0.2, h: 0.05 };
    const name = { x: 0.3, y: 0.1, w: 0.3, h: 0.05 };
    drawFormBox(number);
    expect(t.ui()?.boxTarget).toBe('name');
    drawFormBox(name);
    await findWithBoxes();
    expect(t.sentOf('scan_finish')).toEqual([
      { id: 'a', form: { nameBox: name, numberBox: number, headerPages: { kind: 'all' } } },
    ]);
    expect(t.ui()).toMatchObject({ step: 'report', numberBox: null });
    expect(t.ui()?.checks.map((c) => c.text)).toContain('표시한 칸을 표 선에 맞춤');
    closeScanReview();

    fail = true;
    void openScanReview('a');
    await tick();
    drawFormBox(name);
    drawFormBox(name);
    await findWithBoxes();
    expect(t.ui()).toMatchObject({
      step: 'stop',
      stop: { title: '칸으로 찾지 못했어요', body: '살펴본 쪽이 지금 메모리에 없어요.' },
    });
    closeScanReview();
  });
});

describe('choices', () => {
  it('sends a pick only when it changes something, and only the changed choice', async () => {
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: twoStudents }),
      scan_choose: () => material('a'),
    });
    void openScanReview('a');
    await tick();
    await pickOwner(1, { studentId: 's2' });
    expect(t.sentOf('scan_choose')).toEqual([]);
    await pickOwner(1, { studentId: 's1' });
    await pickOwner(0, { exclude: true });
    expect(t.sentOf('scan_choose')).toEqual([
      { id: 'a', choices: [{ index: 1, studentId: 's1' }] },
      { id: 'a', choices: [{ index: 0, exclude: true }] },
    ]);
    closeScanReview();
  });

  it('takes a refused pick back', async () => {
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: twoStudents }),
      scan_choose: () => {
        throw '저장하지 못했어요.';
      },
    });
    void openScanReview('a');
    await tick();
    await pickOwner(1, { studentId: 's1' });
    expect(t.ui()?.choices[1]).toEqual({ index: 1, studentId: 's2' });
    expect(t.store.getState().notice?.message).toBe('저장하지 못했어요.');
    closeScanReview();
  });
});

describe('how the sheet ends', () => {
  it('confirms every choice, merges the material and closes', async () => {
    const done = material('a', { batch: { pages: [] }, scanState: undefined });
    const t = setUp({
      scan_result: () => ({
        material: material('a'),
        report: { ...twoStudents, form: { name: '양식', savedBefore: false, marked: false } },
      }),
      scan_confirm: () => done,
    });
    const answer = openScanReview('a');
    await tick();
    goConfirm();
    await sendBatch();
    await expect(answer).resolves.toBe(true);
    expect(t.sentOf('scan_confirm')).toEqual([
      {
        id: 'a',
        groups: [
          { index: 0, studentId: 's1' },
          { index: 1, studentId: 's2' },
        ],
        saveForm: true,
      },
    ]);
    expect(t.store.getState().sheet).toBe(null);
    expect(t.ui()).toBe(null);
    expect(t.store.getState().files.find((f) => f.id === 'a')?.batch).toEqual({ pages: [] });
  });

  it('keeps the sheet and its choices when the core refuses', async () => {
    const refusal = '확인하는 사이에 가릴 곳이 더해졌어요. 다시 확인해 주세요.';
    const t = setUp({
      scan_result: () => ({ material: material('a'), report: twoStudents }),
      scan_confirm: () => {
        throw refusal;
      },
    });
    let settled = false;
    void openScanReview('a').then(() => (settled = true));
    await tick();
    goConfirm();
    await sendBatch();
    await tick();
    expect(settled).toBe(false);
    expect(t.store.getState().sheet).toBe('scan');
    expect(t.ui()).toMatchObject({ step: 'confirm', busy: false });
    expect(t.store.getState().notice?.message).toBe(refusal);
    closeScanReview();
  });

  it('tells the caller nothing was confirmed when another sheet takes its place', async () => {
    const t = setUp({ scan_result: () => ({ material: material('a'), report: twoStudents }) });
    const answer = openScanReview('a');
    await tick();
    t.store.getState().openSheet('settings');
    await expect(answer).resolves.toBe(false);
    expect(t.ui()).toBe(null);
  });

  it('answers false and shows the message when the result cannot be read', async () => {
    const t = setUp({
      scan_result: () => {
        throw '살펴본 결과가 없어요.';
      },
    });
    await expect(openScanReview('a')).resolves.toBe(false);
    expect(t.store.getState().sheet).toBe(null);
    expect(t.store.getState().notice?.message).toBe('살펴본 결과가 없어요.');
  });
});
