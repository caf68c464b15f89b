// The confirm step of the review: which pages leave, their tags, the two views and the first of
// them, the check pictures shown first and the ones "다음 쪽 보기" fetches next, and the summary.
import {
  studentAlias,
  TO_CHECK,
  type RosterStudent,
  type ScanChoice,
  type ScanGroup,
  type ScanReport,
} from './reviewTypes';

/** Check pictures fetched at a time. */
export const LOOK_BATCH = 6;
const FIRST_GROUPS = 3;

export interface ConfirmPlan {
  /** The pages that leave, ascending. */
  send: number[];
  /** The tag of each tagged page to send, widely hidden pages first, then hand-hidden ones. */
  tags: Map<number, string>;
  /** Tagged pages in tag order. */
  tagged: number[];
  /** Both views are offered. */
  views: boolean;
  firstView: 'who' | 'look';
  /** Groups to check that are not left out. */
  toCheck: ScanGroup[];
  /** The check pictures shown first. */
  look: number[];
  /** Widely hidden pages among those sent. */
  widePages: number[];
  summary: string[];
  title: string;
}

export function choiceOf(choices: readonly ScanChoice[], group: ScanGroup): ScanChoice {
  return choices.find((c) => c.index === group.index) ?? { index: group.index, studentId: group.studentId };
}

export function includedGroups(report: ScanReport, choices: readonly ScanChoice[]): ScanGroup[] {
  return report.groups.filter((g) => !choiceOf(choices, g).exclude);
}

/** The owner's alias of a page, when its group has a student of the roster. */
export function pageOwner(
  report: ScanReport,
  choices: readonly ScanChoice[],
  roster: readonly RosterStudent[],
  page: number,
): RosterStudent | null {
  const group = report.groups.find((g) => g.pages.includes(page));
  if (!group) return null;
  const id = choiceOf(choices, group).studentId;
  return roster.find((s) => s.id === id) ?? null;
}

/** "학생03~11" for several owners in number order, or the single alias. */
export function ownersText(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const low = sorted[0];
  const high = sorted[sorted.length - 1];
  if (low === undefined || high === undefined) return '';
  const first = studentAlias(low);
  if (sorted.length === 1) return first;
  const last = String(high % 100).padStart(2, '0');
  return `${first}~${last}`;
}

export function confirmPlan(
  report: ScanReport,
  choices: readonly ScanChoice[],
  unreadable: readonly number[],
  marked: readonly number[],
  roster: readonly RosterStudent[],
): ConfirmPlan {
  const included = includedGroups(report, choices);
  const send = [...new Set(included.flatMap((g) => g.pages))]
    .filter((p) => !unreadable.includes(p))
    .sort((a, b) => a - b);
  const sending = new Set(send);
  const tags = new Map<number, string>();
  for (const w of report.wide) if (sending.has(w.page) && !tags.has(w.page)) tags.set(w.page, `가림 ${w.percent}%`);
  for (const p of marked) if (sending.has(p) && !tags.has(p)) tags.set(p, '직접 가림');
  const tagged = [...tags.keys()];
  const toCheck = included.filter((g) => TO_CHECK.includes(g.status));
  // Groups the PC gave an owner or a doubt to: their owner is the teacher's to settle.
  const owned = included.filter((g) => g.status !== 'nobody');
  const views = report.batch && !report.classWide && owned.length > 0;
  const firstView = !views || (toCheck.length === 0 && tagged.length > 0) ? 'look' : 'who';

  const look: number[] = [];
  const put = (p: number | undefined) => {
    if (p !== undefined && sending.has(p) && !look.includes(p) && look.length < LOOK_BATCH) look.push(p);
  };
  tagged.forEach(put);
  for (const g of included.slice(0, FIRST_GROUPS)) put(g.pages.filter((p) => sending.has(p)).sort((a, b) => a - b)[0]);

  const numbers = send
    .map((p) => pageOwner(report, choices, roster, p)?.no)
    .filter((n): n is number => n !== undefined);
  const owners = ownersText(numbers);
  const summary = [`${send.length}쪽 · 학번·이름 칸 가림${owners ? ` · ${owners}` : ''}`];
  const left = report.pages - send.length;
  if (left > 0) summary.push(`${left}쪽 안 보냄`);
  if (report.batch) summary.push('손글씨 본문 속 이름 · 못 가릴 수 있음');
  return {
    send,
    tags,
    tagged,
    views,
    firstView,
    toCheck,
    look,
    widePages: report.wide.map((w) => w.page).filter((p) => sending.has(p)),
    summary,
    title: toCheck.length > 0 ? `${toCheck.length}명 확인` : '보내기 전 확인',
  };
}

/** The next pages "다음 쪽 보기" fetches: the pages to send not shown yet, in order, six at most. */
export function nextLook(send: readonly number[], shown: readonly number[]): number[] {
  return send.filter((p) => !shown.includes(p)).slice(0, LOOK_BATCH);
}

/** "그리는 중…" shows while fewer pictures than this have arrived. */
export function lookWaitCount(tagged: number): number {
  return Math.min(LOOK_BATCH, tagged || 1);
}

/** "3쪽 · 학생07 · 직접 가림". */
export function lookCaption(page: number, owner: RosterStudent | null, tag: string | undefined): string {
  return [`${page}쪽`, owner ? studentAlias(owner.no) : '', tag ?? ''].filter(Boolean).join(' · ');
}

/** "3쪽" or "3~4쪽" for a group's pages. */
export function pagesLabel(pages: readonly number[]): string {
  if (pages.length === 0) return '';
  const sorted = [...pages].sort((a, b) => a - b);
  return sorted.length === 1 ? `${sorted[0]}쪽` : `${sorted[0]}~${sorted[sorted.length - 1]}쪽`;
}

/** A candidate in the owner picker: "7번 김민준 · 82%", "· 순서" without a share, "명단에 없음". */
export function candidateLabel(roster: readonly RosterStudent[], studentId: string, share: number | undefined): string {
  const s = roster.find((x) => x.id === studentId);
  if (!s) return '명단에 없음';
  const tail = share === undefined ? '순서' : `${Math.round(share <= 1 ? share * 100 : share)}%`;
  return `${s.no}번 ${s.name} · ${tail}`;
}
