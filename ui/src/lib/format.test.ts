import { describe, expect, it } from 'vitest';

import {
  fileVersionLabel,
  formatDateTime,
  formatFullDateTime,
  formatNumber,
  formatSize,
  monthText,
  todayText,
} from './format';

// Built from local components so the cases hold in any time zone.
const localStamp = new Date(2026, 2, 5, 9, 7, 30).toISOString();

describe('stored times', () => {
  it('shows month, day, hours and minutes in local time', () => {
    expect(formatDateTime(localStamp)).toBe('03-05 09:07');
    expect(formatFullDateTime(localStamp)).toBe('2026-03-05 09:07');
  });

  it.each([['not a time'], [''], [null], [undefined]])('reads %j as "-"', (stamp) => {
    expect(formatDateTime(stamp)).toBe('-');
    expect(formatFullDateTime(stamp)).toBe('-');
  });

  it('writes today and the month with leading zeros', () => {
    const now = new Date(2026, 0, 9, 23, 59);
    expect(todayText(now)).toBe('2026-01-09');
    expect(monthText(now)).toBe('2026-01');
  });
});

describe('numbers and sizes', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1500, '1,500'],
    [1234567, '1,234,567'],
  ])('formatNumber(%d)', (n, text) => {
    expect(formatNumber(n)).toBe(text);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1024 * 1000, '1,000 KB'],
    [1048575, '1,024 KB'],
    [1048576, '1.0 MB'],
    [3.45 * 1048576, '3.5 MB'],
  ])('formatSize(%d)', (n, text) => {
    expect(formatSize(n)).toBe(text);
  });

  it.each([
    [0, '원래 파일'],
    [1, '원래 파일'],
    [2, '첫 번째 고친 파일'],
    [3, '2번째 고친 파일'],
    [11, '10번째 고친 파일'],
  ])('fileVersionLabel(%d)', (n, label) => {
    expect(fileVersionLabel(n)).toBe(label);
  });
});
