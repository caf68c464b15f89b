// The usage views' texts: plan names, window names, reset and checked-ago texts, the gauge rows
// and the fine lines of a provider's status, and the compact widget's rows. Pure; `now` is
// handed in so the relative texts follow the views' clocks.
import type { ProviderStatus, UsageWindow } from '../../bridge/records';

const PLAN_NAMES: Readonly<Record<string, Readonly<Record<string, string>>>> = {
  'claude-cli': {
    free: 'Claude Free',
    pro: 'Claude Pro',
    max: 'Claude Max',
    team: 'Claude Team',
    enterprise: 'Claude Enterprise',
  },
  'codex-cli': {
    free: 'ChatGPT Free',
    go: 'ChatGPT Go',
    plus: 'ChatGPT Plus',
    pro: 'ChatGPT Pro',
    team: 'ChatGPT Team',
    business: 'ChatGPT Business',
    enterprise: 'ChatGPT Enterprise',
    edu: 'ChatGPT Edu',
  },
  'openai-compat': { free: 'OpenRouter 무료 등급', paid: 'OpenRouter 충전 크레딧' },
};

const SHORT_NAMES: Readonly<Record<string, string>> = {
  'claude-cli': 'Claude',
  'codex-cli': 'ChatGPT',
  'openai-compat': 'OpenRouter',
};

const MINUTE = 60_000;
const DAY_MS = 86_400_000;

export function planName(status: ProviderStatus | undefined): string | null {
  const code = status?.plan;
  if (!status || typeof code !== 'string' || code === '') return null;
  const known = PLAN_NAMES[status.id]?.[code];
  if (known) return known;
  return `${SHORT_NAMES[status.id] ?? status.name ?? status.id} ${code}`;
}

export function windowName(minutes: number | undefined): string {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes) || minutes <= 0) return '사용';
  if (minutes === 10080) return '주간';
  if (minutes === 1440) return '하루';
  if (minutes % 1440 === 0) return `${minutes / 1440}일`;
  if (minutes % 60 === 0) return `${minutes / 60}시간`;
  return '사용';
}

function timeOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const at = Date.parse(value);
  return Number.isNaN(at) ? null : at;
}

export function resetText(resetsAt: unknown, now: number): string {
  const at = timeOf(resetsAt);
  if (at === null) return '';
  const left = at - now;
  if (left >= DAY_MS) {
    const date = new Date(at);
    return `${date.getMonth() + 1}월 ${date.getDate()}일에 다시 채워짐`;
  }
  const minutes = Math.max(0, Math.ceil(left / MINUTE));
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours > 0 && rest > 0) return `${hours}시간 ${rest}분 후 다시 채워짐`;
  if (hours > 0) return `${hours}시간 후 다시 채워짐`;
  return `${rest}분 후 다시 채워짐`;
}

export interface GaugeRow {
  label: string;
  /** 0 to 100, or null when unknown. */
  percent: number | null;
  reset: string;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const capped = (percent: number) => Math.min(100, Math.max(0, percent));

function windowsOf(status: ProviderStatus): UsageWindow[] {
  const windows = status.usage?.windows;
  return Array.isArray(windows) ? windows : [];
}

export function gaugeRows(status: ProviderStatus | undefined, now: number): GaugeRow[] {
  if (!status) return [];
  const windows = windowsOf(status);
  if (windows.length > 0) {
    return windows.map((w) => ({
      label: `${windowName(w.minutes)} 한도`,
      percent: finite(w.usedPercent) ? capped(w.usedPercent) : null,
      reset: resetText(w.resetsAt, now),
    }));
  }
  const credits = status.usage?.credits;
  if (credits && finite(credits.limitCents) && credits.limitCents > 0 && finite(credits.usedCents)) {
    return [
      { label: '크레딧 한도', percent: capped(Math.round((credits.usedCents / credits.limitCents) * 100)), reset: '' },
    ];
  }
  if (status.id === 'claude-cli' || status.id === 'codex-cli') {
    return [
      { label: '5시간 한도', percent: null, reset: '' },
      { label: '주간 한도', percent: null, reset: '' },
    ];
  }
  return [];
}

const dollars = (cents: number) => `$${(cents / 100).toFixed(2)}`;

export function fineLines(status: ProviderStatus | undefined, now: number): string[] {
  if (!status) return [];
  const lines = windowsOf(status).map((w) => {
    const reset = resetText(w.resetsAt, now);
    const used = finite(w.usedPercent) ? w.usedPercent : 0;
    return `${windowName(w.minutes)} 한도 ${used}% 사용${reset ? ` · ${reset}` : ''}`;
  });
  const credits = status.usage?.credits;
  if (credits && finite(credits.usedCents)) {
    let line = `크레딧 ${dollars(credits.usedCents)} 사용`;
    if (finite(credits.limitCents)) line += ` · 한도 ${dollars(credits.limitCents)}`;
    if (finite(credits.remainingCents)) line += ` (남음 ${dollars(credits.remainingCents)})`;
    lines.push(line);
  }
  return lines;
}

/** Credits without a limit: the plan panel then shows the fine lines in place of a gauge. */
export function creditsWithoutLimit(status: ProviderStatus | undefined): boolean {
  const credits = status?.usage?.credits;
  return !!credits && windowsOf(status!).length === 0 && !finite(credits.limitCents);
}

export function checkedAgo(status: ProviderStatus | undefined, now: number): string {
  const at = timeOf(status?.usage?.checkedAt);
  if (at === null) return '';
  const minutes = Math.floor(Math.max(0, now - at) / MINUTE);
  if (minutes < 1) return '방금';
  if (minutes < 60) return `${minutes}분 전`;
  if (minutes < 1440) return `${Math.floor(minutes / 60)}시간 전`;
  return `${Math.floor(minutes / 1440)}일 전`;
}

export type GaugeMark = 'full' | 'high' | null;

export interface CompactRow {
  label: string;
  percent: number;
  reset: string;
  mark: GaugeMark;
}

/** The compact widget's rows: those with a known percent, labelled without " 한도". */
export function compactRows(rows: readonly GaugeRow[]): CompactRow[] {
  return rows.flatMap((row) =>
    row.percent === null
      ? []
      : [
          {
            label: row.label.replace(/ 한도$/, ''),
            percent: row.percent,
            reset: row.reset,
            mark: row.percent >= 95 ? 'full' : row.percent >= 80 ? 'high' : null,
          },
        ],
  );
}

/** The widget's hover text: how old the figures are, then each row's reset. */
export function compactHover(status: ProviderStatus | undefined, now: number): string {
  const ago = checkedAgo(status, now);
  const lines = ago ? [`${ago} 확인`] : [];
  for (const row of compactRows(gaugeRows(status, now))) if (row.reset) lines.push(`${row.label} ${row.reset}`);
  return lines.join('\n');
}
