// The usage views' texts over usage figures as the core reports them.
import { describe, expect, it } from 'vitest';
import type { ProviderStatus } from '../../bridge/records';
import {
  checkedAgo,
  compactHover,
  compactRows,
  creditsWithoutLimit,
  fineLines,
  gaugeRows,
  planName,
  resetText,
  windowName,
} from './usageTexts';

const NOW = Date.UTC(2026, 2, 9, 3, 0, 0);
const MIN = 60_000;
const at = (ms: number) => new Date(NOW + ms).toISOString();
const LATER = new Date(NOW + 25 * 60 * MIN);

describe('plan names', () => {
  it.each([
    [{ id: 'claude-cli', plan: 'max' }, 'Claude Max'],
    [{ id: 'codex-cli', plan: 'edu' }, 'ChatGPT Edu'],
    [{ id: 'openai-compat', plan: 'free' }, 'OpenRouter 무료 등급'],
    [{ id: 'codex-cli', plan: 'galaxy' }, 'ChatGPT galaxy'],
    [{ id: 'gemini-api', name: 'Gemini API', plan: 'tier1' }, 'Gemini API tier1'],
    [{ id: 'claude-cli' }, null],
  ] as const)('%o → %s', (status, name) => {
    expect(planName(status)).toBe(name);
  });
});

describe('window names and reset texts', () => {
  it.each([
    [300, '5시간'],
    [10080, '주간'],
    [1440, '하루'],
    [2880, '2일'],
    [45, '사용'],
    [undefined, '사용'],
  ])('%s minutes → %s', (minutes, name) => {
    expect(windowName(minutes)).toBe(name);
  });

  it.each([
    ['90 minutes away', at(90 * MIN), '1시간 30분 후 다시 채워짐'],
    ['two hours away', at(120 * MIN), '2시간 후 다시 채워짐'],
    ['30 seconds away, rounded up', at(30_000), '1분 후 다시 채워짐'],
    ['already past', at(-5 * MIN), '0분 후 다시 채워짐'],
    ['just under a day', at(24 * 60 * MIN - 1000), '24시간 후 다시 채워짐'],
    [
      '25 hours away: the local date',
      at(25 * 60 * MIN),
      `${LATER.getMonth() + 1}월 ${LATER.getDate()}일에 다시 채워짐`,
    ],
    ['unreadable', 'soon', ''],
    ['absent', undefined, ''],
  ])('%s', (_name, resetsAt, text) => {
    expect(resetText(resetsAt, NOW)).toBe(text);
  });
});

describe('gauge rows and fine lines', () => {
  it('windows give one row each, capped at 100 %, with their reset', () => {
    const status: ProviderStatus = {
      id: 'claude-cli',
      usage: {
        windows: [
          { minutes: 300, usedPercent: 130, resetsAt: at(90 * MIN) },
          { minutes: 10080, usedPercent: 42 },
        ],
      },
    };
    expect(gaugeRows(status, NOW)).toEqual([
      { label: '5시간 한도', percent: 100, reset: '1시간 30분 후 다시 채워짐' },
      { label: '주간 한도', percent: 42, reset: '' },
    ]);
  });

  it('credits with a limit give one gauge; without one the dollar line', () => {
    const limited: ProviderStatus = { id: 'openai-compat', usage: { credits: { usedCents: 1234, limitCents: 5000 } } };
    expect(gaugeRows(limited, NOW)).toEqual([{ label: '크레딧 한도', percent: 25, reset: '' }]);
    expect(creditsWithoutLimit(limited)).toBe(false);

    const open: ProviderStatus = { id: 'openai-compat', usage: { credits: { usedCents: 1234, remainingCents: 66 } } };
    expect(gaugeRows(open, NOW)).toEqual([]);
    expect(creditsWithoutLimit(open)).toBe(true);
    expect(fineLines(open, NOW)).toEqual(['크레딧 $12.34 사용 (남음 $0.66)']);
    expect(fineLines(limited, NOW)).toEqual(['크레딧 $12.34 사용 · 한도 $50.00']);
  });

  it('a command-line account without figures shows two unknown gauges; others none', () => {
    expect(gaugeRows({ id: 'codex-cli' }, NOW)).toEqual([
      { label: '5시간 한도', percent: null, reset: '' },
      { label: '주간 한도', percent: null, reset: '' },
    ]);
    expect(gaugeRows({ id: 'gemini-api' }, NOW)).toEqual([]);
    expect(gaugeRows(undefined, NOW)).toEqual([]);
  });
});

describe('the checked-ago text', () => {
  it.each([
    [20_000, '방금'],
    [5 * MIN, '5분 전'],
    [59 * MIN, '59분 전'],
    [150 * MIN, '2시간 전'],
    [3 * 1440 * MIN + 5, '3일 전'],
  ])('%s ms ago → %s', (ago, text) => {
    expect(checkedAgo({ id: 'claude-cli', usage: { checkedAt: at(-ago) } }, NOW)).toBe(text);
  });
  it('is empty without a time', () => {
    expect(checkedAgo({ id: 'claude-cli' }, NOW)).toBe('');
  });
});

describe('the compact widget', () => {
  it('keeps the known rows, drops " 한도" and marks high and full', () => {
    const rows = compactRows([
      { label: '5시간 한도', percent: 95, reset: '' },
      { label: '주간 한도', percent: 80, reset: '2시간 후 다시 채워짐' },
      { label: '하루 한도', percent: 79, reset: '' },
      { label: '사용 한도', percent: null, reset: '' },
    ]);
    expect(rows.map((r) => [r.label, r.mark])).toEqual([
      ['5시간', 'full'],
      ['주간', 'high'],
      ['하루', null],
    ]);
  });

  it('says in its hover text how old the figures are and when rows fill up again', () => {
    const status: ProviderStatus = {
      id: 'claude-cli',
      usage: { checkedAt: at(-5 * MIN), windows: [{ minutes: 300, usedPercent: 10, resetsAt: at(30 * MIN) }] },
    };
    expect(compactHover(status, NOW)).toBe('5분 전 확인\n5시간 30분 후 다시 채워짐');
  });
});
