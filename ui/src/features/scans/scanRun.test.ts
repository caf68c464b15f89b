import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { readScanRate, SCAN_RATE_KEY, storeScanRate } from './scanRate';
import { rowScan, scanMenu } from './scanStates';
import {
  failureToast,
  minutesLeft,
  runToast,
  SCAN_CANNOT_OPEN,
  SCAN_PASSWORD,
  scanBadge,
  summaryToast,
} from './scanTexts';
import { assignOf, canStart, clampPer, offeredChoices, sumLine, type WhoAnswer } from './whoSheet';

const memory = (value?: string) => {
  const items = new Map<string, string>(value === undefined ? [] : [[SCAN_RATE_KEY, value]]);
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
};

describe('the whose-work question', () => {
  it('offers "여러 학생" only for two pages or more, first in order', () => {
    expect(offeredChoices(1).map((c) => c.label)).toEqual(['한 학생', '반 전체', '모름']);
    expect(offeredChoices(4).map((c) => c.kind)).toEqual(['order', 'one', 'class-wide', 'unknown']);
  });

  it.each([
    [25, 2, 2, 46, '23명 × 2쪽 = 46쪽', true],
    [25, 2, 2, 48, '23명 × 2쪽 = 46쪽인데 파일은 48쪽이에요.', false],
    [25, 25, 2, 46, '낸 학생이 없어요.', false],
    [3, 5, 1, 2, '낸 학생이 없어요.', false],
    [6, 4, 2, 4, '2명 × 2쪽 = 4쪽', true],
  ])('roster %i, %i absent, %i pages each, file of %i: %s', (roster, absent, per, pages, text, fine) => {
    expect(sumLine(roster, absent, per, pages)).toEqual({ text, fine });
  });

  it.each([
    ['2', 46, 2],
    ['x', 46, 1],
    ['', 46, 1],
    ['0', 46, 1],
    ['-3', 46, 1],
    ['60', 46, 46],
    ['3.7', 46, 3],
    [5, 4, 4],
  ])('pages each typed %j on a file of %i pages: %i', (typed, pages, per) => {
    expect(clampPer(typed, pages)).toBe(per);
  });

  const absent = Array.from({ length: 2 }, (_, i) => `s${i}`);
  it.each<[string, WhoAnswer, number, number, boolean]>([
    ['order matching', { kind: 'order', studentId: null, per: 2, absent }, 25, 46, true],
    ['order not matching', { kind: 'order', studentId: null, per: 2, absent }, 25, 48, false],
    ['order on an empty roster', { kind: 'order', studentId: null, per: 1, absent: [] }, 0, 0, false],
    ['one without a student', { kind: 'one', studentId: null, per: 2, absent: [] }, 25, 1, false],
    ['one with a student', { kind: 'one', studentId: 's1', per: 2, absent: [] }, 25, 1, true],
    ['one on an empty roster', { kind: 'one', studentId: 's1', per: 2, absent: [] }, 0, 1, false],
    ['class-wide on an empty roster', { kind: 'class-wide', studentId: null, per: 2, absent: [] }, 0, 3, true],
    ['unknown on an empty roster', { kind: 'unknown', studentId: null, per: 2, absent: [] }, 0, 3, true],
  ])('"시작" for %s', (_, answer, roster, pages, startable) => {
    expect(canStart(answer, roster, pages)).toBe(startable);
  });

  it('sends absent students by id and only the fields of the kind', () => {
    expect(assignOf({ kind: 'order', studentId: 'x', per: 2, absent: ['a', 'b'] })).toEqual({
      kind: 'order',
      per: 2,
      absent: ['a', 'b'],
    });
    expect(assignOf({ kind: 'one', studentId: 's9', per: 2, absent: ['a'] })).toEqual({ kind: 'one', studentId: 's9' });
    expect(assignOf({ kind: 'unknown', studentId: 's9', per: 2, absent: ['a'] })).toEqual({ kind: 'unknown' });
  });
});

describe('badges and minutes', () => {
  it.each([
    [1, 10, 1],
    [6, 10, 1],
    [7, 10, 2],
    [12, 9.5, 2],
    [40, 30, 20],
  ])('%i pages at %f s a page: %i minutes', (pages, rate, k) => {
    expect(minutesLeft(pages, rate)).toBe(k);
  });

  it.each([
    ['a queued job', { done: 0, total: 12, queued: true }, null, '기다림'],
    ['a running job without a rate', { done: 3, total: 12, queued: false }, null, '3/12쪽'],
    ['a running job with a rate', { done: 3, total: 12, queued: false, rate: 12 }, null, '3/12쪽 · 약 2분 남음'],
    ['a finished page count', { done: 12, total: 12, queued: false, rate: 12 }, null, '12/12쪽'],
    ['a job before the stored state', { done: 1, total: 2, queued: false }, { step: 'waiting', pending: 2 }, '1/2쪽'],
    ['a stored running scan', undefined, { step: 'running' }, '기다림'],
    ['a waiting scan', undefined, { step: 'waiting', pending: 0 }, '확인 기다림'],
    ['a waiting scan with students to check', undefined, { step: 'waiting', pending: 3 }, '확인 기다림 · 3명'],
    ['no scan', undefined, null, null],
  ])('%s', (_, job, stored, badge) => {
    expect(scanBadge(job, stored)).toBe(badge);
  });

  it('the start toast names the minutes only with a rate', () => {
    expect(runToast('과제', 12, null)).toBe('과제 · 살펴보는 중');
    expect(runToast('과제', 12, 20)).toBe('과제 · 살펴보는 중 · 약 4분 남음');
  });

  const file = (fields: Partial<MaterialRecord>): MaterialRecord => ({ id: 'm1', status: 'needs-ai', ...fields });
  it.each([
    ['running', file({}), { done: 1, total: 4, queued: false }, { stop: true, review: false, lookAgain: false }],
    ['waiting', file({ scanState: { step: 'waiting' } }), undefined, { stop: false, review: true, lookAgain: true }],
    ['done', file({ batch: { pages: [] } }), undefined, { stop: false, review: false, lookAgain: true }],
    [
      'done, no personal information',
      file({ batch: { pages: [] }, personal: false }),
      undefined,
      { stop: false, review: false, lookAgain: false },
    ],
    ['never scanned', file({}), undefined, { stop: false, review: false, lookAgain: false }],
  ])('the file menu of a %s scan', (_, material, job, items) => {
    expect(scanMenu(material, job)).toEqual(items);
  });

  it('the row shows a job with its bar, a waiting scan as its button', () => {
    expect(rowScan(file({}), { done: 2, total: 4, queued: false })).toEqual({
      kind: 'running',
      badge: '2/4쪽',
      done: 2,
      total: 4,
      queued: false,
    });
    expect(rowScan(file({ scanState: { step: 'waiting', pending: 1 } }), undefined)).toEqual({
      kind: 'waiting',
      badge: '확인 기다림 · 1명',
    });
    expect(rowScan(file({ scanState: { step: 'running' } }), undefined)).toEqual({ kind: 'held', badge: '기다림' });
    expect(rowScan(file({}), undefined)).toBeNull();
  });
});

describe('summary toasts', () => {
  const groups = (...statuses: string[]) => statuses.map((status) => ({ status }));
  it.each([
    ['class-wide', { classWide: true, batch: false, stamped: 14 }, '과제 · 이름 14곳 학생 호칭으로'],
    ['no batch', { batch: false, groups: groups('auto') }, '과제 · 가림 끝'],
    [
      'unmatched',
      { batch: true, unmatched: '명단과 맞지 않아요.', groups: groups('unmatched') },
      '과제 · 가림 끝 · 학생 고르기',
    ],
    ['all matched', { batch: true, unmatched: '', groups: groups('auto', 'auto', 'nobody') }, '과제 · 2명 맞춤'],
    ['some to check', { batch: true, groups: groups('auto', 'check', 'none', 'nobody') }, '과제 · 3명 맞춤 · 확인 2명'],
  ])('%s', (_, report, text) => {
    expect(summaryToast('과제', report)).toBe(text);
  });

  it.each([
    ['a locked PDF', Object.assign(new Error('No password given'), { name: 'PasswordException' }), SCAN_PASSWORD],
    ['a Korean message', new Error('스캔을 시작하지 못했어요.'), '스캔을 시작하지 못했어요.'],
    ['a core error object', { message: '쪽 번호가 맞지 않아요.' }, '쪽 번호가 맞지 않아요.'],
    ['an English message', new Error('Invalid PDF structure'), SCAN_CANNOT_OPEN],
    ['nothing', undefined, SCAN_CANNOT_OPEN],
  ])('the failure toast of %s', (_, error, text) => {
    expect(failureToast(error)).toBe(text);
  });
});

describe('the stored rate', () => {
  it.each([
    ['12.34', 12.34],
    ['0.5', 0.5],
    ['0', null],
    ['-3', null],
    ['120', null],
    ['119.99', 119.99],
    ['abc', null],
    ['', null],
    [undefined, null],
  ])('stored %j reads as %j', (stored, rate) => {
    expect(readScanRate(memory(stored))).toBe(rate);
  });

  it('is written with two decimals for 3 pages or more, not for 2', () => {
    const storage = memory('9.00');
    storeScanRate(storage, 2, 4.321);
    expect(storage.getItem(SCAN_RATE_KEY)).toBe('9.00');
    storeScanRate(storage, 3, 4.321);
    expect(storage.getItem(SCAN_RATE_KEY)).toBe('4.32');
    storeScanRate(storage, 20, 10);
    expect(storage.getItem(SCAN_RATE_KEY)).toBe('10.00');
  });

  it('a storage that throws loses only the estimate', () => {
    const broken = {
      getItem: () => {
        throw new Error('blocked');
      },
      setItem: () => {
        throw new Error('full');
      },
    };
    expect(readScanRate(broken)).toBeNull();
    expect(() => storeScanRate(broken, 5, 3)).not.toThrow();
    expect(readScanRate(null)).toBeNull();
  });
});
