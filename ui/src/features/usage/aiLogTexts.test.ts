import { describe, expect, it } from 'vitest';
import { durationText, monthLabel, monthOf, providerName, resultText, shiftMonth } from './aiLogTexts';

describe('log months', () => {
  it.each([
    ['2026-12', 1, '2027-01'],
    ['2027-01', -1, '2026-12'],
    ['2026-03', -1, '2026-02'],
    ['2026-03', 12, '2027-03'],
  ])('%s moved by %i is %s', (month, by, moved) => {
    expect(shiftMonth(month, by)).toBe(moved);
  });

  it('starts in local time and is labelled without a leading zero', () => {
    expect(monthOf(new Date(2026, 0, 31, 23, 59))).toBe('2026-01');
    expect(monthLabel('2026-03')).toBe('2026년 3월');
    expect(monthLabel('2026-11')).toBe('2026년 11월');
  });
});

describe('log lines', () => {
  it.each([
    [400, '1초'],
    [1499, '1초'],
    [59_400, '59초'],
    [59_600, '1분'],
    [61_000, '1분 1초'],
    [3_600_000, '60분'],
  ])('%i ms reads %s', (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it('names the AI and the result, marking a failure', () => {
    expect(['claude-cli', 'codex-cli', 'gemini-api', 'openai-compat', 'clipboard'].map(providerName)).toEqual([
      'Claude',
      'ChatGPT',
      'Gemini',
      '무료 키',
      '복사·붙이기',
    ]);
    const results = ['prepared', 'sent', 'completed', 'failed', 'cancelled'].map((status) =>
      resultText({ at: '', status }),
    );
    expect(results).toEqual([
      { text: '준비함', bad: false },
      { text: '보냄', bad: false },
      { text: '받음', bad: false },
      { text: '실패', bad: true },
      { text: '멈춤', bad: false },
    ]);
    expect(resultText({ at: '', status: 'completed', durationMs: 61_000 }).text).toBe('받음 · 1분 1초');
  });
});
