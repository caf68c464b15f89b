import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { createPageStore } from '../../store';
import { scriptedCore, testEnv, type CoreHandler } from '../../testing/scriptedCore';
import { maskingLine, SCAN_QUEUED } from './attachPlan';
import { afterConfirm, batchAllRead, pagesToRead } from './batchRead';

const page = (n: number, excluded = false) => ({ n, studentId: 's1', excluded, painted: true });
const scanned = (fields: Partial<MaterialRecord> = {}): MaterialRecord => ({
  id: 'm1',
  name: '활동지.pdf',
  kind: 'pdf',
  scan: 'scan',
  status: 'needs-ai',
  pages: 4,
  personal: true,
  versions: [{ n: 1, at: '2026-03-02T00:00:00Z', label: '', ext: 'pdf', size: 10 }],
  batch: { pages: [page(1), page(2, true), page(3), page(4)], confirmedAt: '2026-03-02T00:00:00Z' },
  ...fields,
});

describe('the pages of a batch', () => {
  it.each([
    ['every page not excluded', 1, [1, 3, 4]],
    ['none before the first page', 3, [3, 4]],
    ['none after the last', 5, []],
  ])('%s', (_name, first, pages) => {
    expect(pagesToRead(scanned(), first)).toEqual(pages);
  });

  it('reads none of a file without a batch, or with a batch in another shape', () => {
    expect(pagesToRead(scanned({ batch: undefined }), 1)).toEqual([]);
    expect(pagesToRead(scanned({ batch: { pages: [{ n: 'x' }, null, { n: 0 }] } }), 1)).toEqual([]);
  });

  it.each([
    // The excluded page 2 and page 4 beyond the batch do not keep the file from counting as read.
    [3, { pages: [page(1), page(2, true), page(3)] }, true],
    [2, { pages: [page(1), page(2, true), page(3)] }, false],
    [4, { pages: [] }, false],
  ])('read up to %s of %j counts as read: %s', (upTo, batch, read) => {
    expect(batchAllRead(scanned({ batch }), upTo)).toBe(read);
  });

  it.each([
    [true, 'needs-ai', 'read'],
    [true, 'ok', 'read'],
    [false, 'needs-ai', 'toast'],
    [false, 'ok', 'nothing'],
  ] as const)('after the review, an AI reading pictures %s and status %s: %s', (reads, status, next) => {
    expect(afterConfirm(scanned({ status }), reads)).toBe(next);
  });
});

describe('the live line of an attachment scan', () => {
  it.each([
    [{ done: 0, total: 3, queued: true }, SCAN_QUEUED],
    [{ done: 0, total: 1, queued: false }, '이름 가리는 중 · 0/1쪽'],
    [{ done: 1, total: 3, queued: false, rate: 50 }, '이름 가리는 중 · 1/3쪽 · 약 2분 남음'],
    [{ done: 3, total: 3, queued: false, rate: 50 }, '이름 가리는 중 · 3/3쪽'],
  ])('%j', (job, line) => {
    expect(maskingLine(job)).toBe(line);
  });
});

// The masked reading through a whole page store over a scripted core.
async function reading(file: MaterialRecord, table: Record<string, CoreHandler>, first = 1) {
  const core = scriptedCore({ material_text: () => '읽은 글', settings_get: () => ({}), ...table });
  const store = createPageStore(testEnv(core.client));
  store.setState({ files: [file], scanOcr: true });
  const notes: string[] = [];
  const stop = store.subscribe((s) => {
    const note = s.aiReads[file.id]?.note;
    if (note !== undefined && notes.at(-1) !== note) notes.push(note);
  });
  await store.getState().transcribeFile(file.id, first, 'masked');
  stop();
  const state = store.getState();
  return { calls: core.calls, notes, state, notice: state.notice?.message ?? null };
}

describe('the masked reading of a confirmed batch', () => {
  it('reads the batch in one call without a picture and counts the names', async () => {
    const read = scanned({ status: 'ok', aiRead: true, readUpTo: 4 });
    const { calls, notes, state } = await reading(scanned(), {
      material_transcribe: () => ({ material: read, masked: 3, restored: 2 }),
    });
    expect(calls.filter((c) => c.name === 'material_transcribe').map((c) => c.args?.input)).toEqual([
      { id: 'm1', page: 1, total: 4, image: '', parts: [], consentUnmasked: false, batch: true, pages: [1, 3, 4] },
    ]);
    expect(notes).toEqual(['AI가 읽는 중', 'AI가 읽는 중 · 0 / 3쪽', 'AI가 읽음 · 이름 3곳 가림 · 2곳 이름 되살림']);
    expect(state.files[0]?.readUpTo).toBe(4);
    expect(calls.map((c) => c.name)).toContain('material_text');
  });

  it('starts the call at the first batch page after the page asked for', async () => {
    const { calls } = await reading(scanned({ readUpTo: 2, aiRead: true }), { material_transcribe: () => ({}) }, 3);
    const input = calls.find((c) => c.name === 'material_transcribe')?.args?.input as Record<string, unknown>;
    expect([input.page, input.pages]).toEqual([3, [3, 4]]);
  });

  it('reads the file list again after a failed call and keeps what the core saved', async () => {
    const saved = scanned({ aiRead: true, readUpTo: 1 });
    const { calls, notes, notice } = await reading(scanned(), {
      material_transcribe: () => {
        throw { code: 'UNKNOWN', message: 'AI 서버 오류' };
      },
      file_list: () => [saved],
    });
    const names = calls.map((c) => c.name);
    expect(names.indexOf('file_list')).toBeGreaterThan(names.indexOf('material_transcribe'));
    expect(notes.at(-1)).toBe('AI가 읽음 · 4쪽 중 1쪽까지 (중간에 끊김)');
    expect(notice).toBe('AI 서버 오류');
  });

  it.each([
    ['a failure before any page', { code: 'UNKNOWN', message: 'AI 서버 오류' }, 'AI 서버 오류', 'AI 서버 오류'],
    [
      'a cancelled call',
      { code: 'CANCELLED', message: '멈췄어요' },
      '읽다가 멈췄어요. 다시 누르면 처음부터 읽어요.',
      null,
    ],
  ])('%s', async (_name, error, note, notice) => {
    const result = await reading(scanned(), {
      material_transcribe: () => {
        throw error;
      },
      file_list: () => [scanned()],
    });
    expect([result.notes.at(-1), result.notice]).toEqual([note, notice]);
  });

  it('ends quietly for a file without a batch', async () => {
    const { calls, state } = await reading(scanned({ batch: undefined }), {});
    expect(calls.filter((c) => c.name === 'material_transcribe')).toEqual([]);
    expect(state.aiReads['m1']).toBeUndefined();
  });
});
