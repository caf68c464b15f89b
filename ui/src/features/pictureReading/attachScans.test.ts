import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';

// The scan road stands in: a quiet run answers as each case says, the review as the teacher does.
const scans = vi.hoisted(() => ({
  queueScan: vi.fn(),
  openScanReview: vi.fn(),
  jobs: {} as Record<string, unknown>,
}));
vi.mock('../scans', () => ({
  hasBatch: (f: MaterialRecord) => typeof f['batch'] === 'object' && f['batch'] !== null,
  minutesLeft: (pages: number, rate: number) => Math.max(1, Math.ceil((pages * rate) / 60)),
  openScanReview: scans.openScanReview,
  queueScan: scans.queueScan,
  scanJobOf: (id: string) => scans.jobs[id],
  scanJobs: { subscribe: () => () => undefined },
  scanRunning: (f: MaterialRecord, job?: unknown) =>
    job !== undefined || (f['scanState'] as { step?: string } | undefined)?.step === 'running',
  scanWaiting: (f: MaterialRecord, job?: unknown) =>
    job === undefined && (f['scanState'] as { step?: string } | undefined)?.step === 'waiting',
}));

const { maskAttachments } = await import('./attachScans');

const versions = [{ n: 1, at: '2026-03-02T00:00:00Z', label: '', ext: 'jpg', size: 10 }];
const photo = (fields: Partial<MaterialRecord> = {}): MaterialRecord => ({
  id: 'p1',
  name: '활동지.jpg',
  kind: 'image',
  scan: 'image',
  status: 'needs-ai',
  pages: 1,
  personal: true,
  versions,
  ...fields,
});
const waiting = { scanState: { step: 'waiting' } };
const confirmed = { batch: { pages: [{ n: 1, excluded: false }] } };

type Case = [
  name: string,
  file: Partial<MaterialRecord>,
  scan: unknown,
  /** The teacher's review; `report` is the scan's report when it closed (the scan's own by default). */
  review: { confirmed: boolean; after?: Partial<MaterialRecord>; report?: unknown } | null,
  ready: boolean,
  lines: string[],
];

describe('attachments masked through a scan', () => {
  let files: Record<string, MaterialRecord>;
  beforeEach(() => {
    scans.queueScan.mockReset();
    scans.openScanReview.mockReset();
    scans.jobs = {};
  });

  const run = async (file: MaterialRecord, scanResult: unknown = { report: { unreadable: [], pages: 1 } }) => {
    files = { [file.id]: file };
    const progress = vi.fn();
    const result = await maskAttachments(
      {
        fileOf: (id) => files[id] ?? null,
        scanResult: async () => scanResult,
        progress,
        signal: new AbortController().signal,
      },
      [file],
    );
    return { ...result, progress };
  };

  it.each<Case>([
    ['a file with a batch is ready at once', confirmed, null, null, true, []],
    ['a file without its original', { versions: [] }, null, null, false, ['활동지.jpg · 원본이 없어 빼고 보냈어요']],
    [
      'a scan that fails',
      {},
      { ok: false, stopped: false, message: '안 됨' },
      null,
      false,
      ['활동지.jpg · 가리지 못해 빼고 보냈어요'],
    ],
    [
      'a scan that ends without waiting for the teacher',
      {},
      { ok: true, outcome: { material: photo(), report: {} } },
      null,
      false,
      ['활동지.jpg · 가리지 못해 빼고 보냈어요'],
    ],
    [
      'a review confirmed',
      {},
      { ok: true, outcome: { material: photo(waiting), report: { unreadable: [], pages: 1 } } },
      { confirmed: true, after: confirmed },
      true,
      [],
    ],
    [
      'a review closed',
      {},
      { ok: true, outcome: { material: photo(waiting), report: { unreadable: [], pages: 1 } } },
      { confirmed: false },
      false,
      ['활동지.jpg · 가리지 못해 빼고 보냈어요'],
    ],
    [
      'a page still unreadable left out',
      { pages: 2 },
      { ok: true, outcome: { material: photo({ ...waiting, pages: 2 }), report: { unreadable: [2], pages: 2 } } },
      { confirmed: true, after: confirmed },
      true,
      ['활동지.jpg · 1쪽은 가릴 수 없어 빼고 보냈어요'],
    ],
    [
      'the cells drawn in the review make the unreadable page readable: it goes',
      { pages: 2 },
      { ok: true, outcome: { material: photo({ ...waiting, pages: 2 }), report: { unreadable: [2], pages: 2 } } },
      {
        confirmed: true,
        after: { batch: { pages: [{ n: 1 }, { n: 2 }] } },
        report: { unreadable: [], pages: 2, needsBoxes: false },
      },
      true,
      [],
    ],
    [
      'only unreadable pages: no review',
      {},
      { ok: true, outcome: { material: photo(waiting), report: { unreadable: [1], pages: 1 } } },
      null,
      false,
      ['활동지.jpg · 가릴 수 없는 쪽뿐이라 빼고 보냈어요'],
    ],
    [
      'a confirmed batch with every page left out',
      {},
      { ok: true, outcome: { material: photo(waiting), report: { unreadable: [], pages: 1 } } },
      { confirmed: true, after: { batch: { pages: [{ n: 1, excluded: true }] } } },
      false,
      ['활동지.jpg · 가릴 수 없는 쪽뿐이라 빼고 보냈어요'],
    ],
  ])('%s', async (_name, fields, scan, review, ready, lines) => {
    scans.queueScan.mockImplementation(async () => scan);
    scans.openScanReview.mockImplementation(async (id: string) => {
      if (review?.after) files[id] = { ...files[id]!, ...review.after };
      return review?.confirmed ?? false;
    });
    const reported = (scan as { outcome?: { report?: unknown } } | null)?.outcome?.report;
    const result = await run(photo(fields), { report: review?.report ?? reported ?? { unreadable: [], pages: 1 } });
    expect([result.ready.map((f) => f.id), result.lines]).toEqual([ready ? ['p1'] : [], lines]);
    expect(scans.openScanReview.mock.calls.length).toBe(review ? 1 : 0);
    if (review)
      expect(scans.openScanReview.mock.calls[0]).toEqual(['p1', { step: 'confirm', view: 'look', attachment: true }]);
  });

  it('starts a quiet scan whose owner is unknown, and none for a scan that waits already', async () => {
    scans.queueScan.mockImplementation(async () => ({ ok: false, stopped: false, message: '' }));
    await run(photo());
    expect(scans.queueScan.mock.calls).toEqual([['p1', { kind: 'unknown' }, { quiet: true }]]);
    scans.queueScan.mockReset();
    scans.openScanReview.mockImplementation(async () => false);
    await run(photo(waiting));
    expect(scans.queueScan).not.toHaveBeenCalled();
    expect(scans.openScanReview).toHaveBeenCalledTimes(1);
  });

  it('leaves out a file whose scan was left running by an earlier page life', async () => {
    const result = await run(photo({ scanState: { step: 'running' } }));
    expect(result.lines).toEqual(['활동지.jpg · 가리지 못해 빼고 보냈어요']);
    expect(scans.queueScan).not.toHaveBeenCalled();
  });

  it('leaves out a file whose review fails to open', async () => {
    scans.openScanReview.mockImplementation(async () => {
      throw new Error('boom');
    });
    const result = await run(photo(waiting));
    expect(result.lines).toEqual(['활동지.jpg · 가리지 못해 빼고 보냈어요']);
  });
});
