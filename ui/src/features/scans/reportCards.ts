// The report step of the review: the summary card (title, tone, figures, the note on a form to
// be saved), the further cards that apply, and the main button.
import { groupsToCheck } from './scanChecks';
import type { RosterStudent, ScanChoice, ScanReport } from './reviewTypes';

export type CardAction = 'drop-wide' | 'drop-unreadable' | 'mark';

export interface Figure {
  label: string;
  value?: number;
}

export interface ReportCard {
  title: string;
  text?: string;
  warn?: boolean;
  figures?: Figure[];
  actions?: { label: string; action: CardAction }[];
}

export interface ReportView {
  summary: ReportCard;
  cards: ReportCard[];
  button: { label: string; disabled: boolean };
}

const MISSING_LISTED = 8;

function pageList(pages: readonly number[]): string {
  return pages.join(', ');
}

function unreadableCard(unreadable: readonly number[]): ReportCard | null {
  if (unreadable.length === 0) return null;
  return {
    title: `${unreadable.length}쪽은 보내지 않아요`,
    text: `${pageList(unreadable)}쪽에 읽을 수 없는 부분이 있어요. 가릴 곳을 표시하면 보낼 수 있어요.`,
    warn: true,
    actions: [
      { label: '이 쪽 빼기', action: 'drop-unreadable' },
      { label: '가릴 곳 표시', action: 'mark' },
    ],
  };
}

/** The one student a batch belongs to, when every owned group names the same one. */
function singleOwner(report: ScanReport, choices: readonly ScanChoice[], roster: readonly RosterStudent[]) {
  if (!report.batch) return null;
  const ids = new Set<string>();
  for (const group of report.groups) {
    if (group.status === 'nobody') continue;
    const choice = choices.find((c) => c.index === group.index);
    if (choice?.exclude) continue;
    const id = choice ? choice.studentId : group.studentId;
    if (!id) return null;
    ids.add(id);
  }
  if (ids.size !== 1) return null;
  const [id] = [...ids];
  return roster.find((s) => s.id === id) ?? null;
}

export function missingText(report: ScanReport): string {
  const k = report.missing.length;
  const names = report.missing.slice(0, MISSING_LISTED).map((s) => `${s.no}번 ${s.name}`);
  const more = k > MISSING_LISTED ? ` 외 ${k - MISSING_LISTED}명` : '';
  return `명단 ${report.roster}명 중 ${k}명의 과제는 없어요: ${names.join(', ')}${more}.`;
}

export function reportView(
  report: ScanReport,
  unreadable: readonly number[],
  choices: readonly ScanChoice[] = [],
  roster: readonly RosterStudent[] = [],
): ReportView {
  const blocked = unreadable.length > 0;
  const cards: ReportCard[] = [];
  const unreadableOne = unreadableCard(unreadable);
  if (report.classWide) {
    if (report.unlisted > 0)
      cards.push({ title: `명단에 없는 이름 ${report.unlisted}개`, text: '칠하기만 했어요.', warn: true });
    if (unreadableOne) cards.push(unreadableOne);
    return {
      summary: {
        title: `이름 ${report.stamped}곳을 학생 호칭으로 바꿨어요`,
        figures: [
          { label: '쪽', value: report.pages },
          { label: '이름', value: report.stamped },
        ],
      },
      cards,
      button: { label: '계속', disabled: blocked },
    };
  }

  const sure = report.groups.filter((g) => g.status === 'auto').length;
  const toCheck = groupsToCheck(report).length;
  const owned = report.groups.filter((g) => g.status !== 'nobody').length;
  const unmatched = Boolean(report.unmatched);
  const one = singleOwner(report, choices, roster);
  let title: string;
  if (!report.batch) title = '이름·학번을 가렸어요';
  else if (one) title = `${one.no}번 ${one.name} 과제`;
  else if (unmatched) title = '학번·이름 칸을 가렸어요';
  else if (toCheck > 0) title = `${sure}명 맞춤 · 확인 ${toCheck}명`;
  else if (report.assign === 'order') title = `${owned}명 · 번호순`;
  else title = `${sure}명 모두 맞춤`;

  const figures: Figure[] = [{ label: '쪽', value: report.pages }];
  if (report.batch) {
    figures.push({ label: '학생', value: owned });
    if (!unmatched) figures.push({ label: '확실', value: sure }, { label: '확인 필요', value: toCheck });
    const per = owned > 0 ? Math.round(report.pages / owned) : 0;
    if (per > 1) figures.push({ label: `학생당 ${per}쪽` });
  }
  if (report.missing.length > 0) figures.push({ label: '안 냄', value: report.missing.length });

  let text: string | undefined;
  if (report.batch && report.assign === 'unknown' && report.form && !report.form.savedBefore) {
    text = report.form.marked
      ? `표시하신 칸을 「${report.form.name}」 양식으로 저장해요.`
      : `「${report.form.name}」 양식으로 저장해요.`;
  }

  if (report.shiftFrom !== undefined)
    cards.push({
      title: `${report.shiftFrom}쪽부터 순서가 밀린 것 같아요`,
      text: '번호순으로 나눈 학생과 손글씨 이름이 연달아 달라요. 다음 화면의 누구 쪽에서 확인해 주세요.',
      warn: true,
    });
  if (report.roster === 0)
    cards.push({
      title: '명단을 먼저 넣어 주세요',
      text: '가리기는 끝났어요. 학생별로 나누려면 반 명단이 필요해요. 나이스에서 내려받은 명단 파일을 넣거나 엑셀에서 복사해 붙이면 돼요.',
      warn: true,
    });
  if (unmatched) cards.push({ title: '학생은 직접 골라 주세요', text: report.unmatched, warn: true });
  if (report.batch && report.rosterBans.length > 1)
    cards.push({
      title: '수업 명단으로 맞췄어요',
      text: `학번이 ${report.rosterBans.map((b) => `${b}반`).join(', ')}에 걸쳐 있어 「${report.className}」 명단(${report.roster}명)과 맞췄어요.`,
    });
  if (report.assign === 'unknown' && report.marginPages.length > 0)
    cards.push({
      title: `${report.marginPages.length}명은 이름을 칸 밖에 썼어요`,
      text: `위쪽 여백 글씨를 가렸어요. ${pageList(report.marginPages)}쪽은 누구 것인지 확인해 주세요.`,
      warn: true,
    });
  if (report.missing.length > 0)
    cards.push({ title: `안 낸 학생 ${report.missing.length}명`, text: missingText(report) });
  if (report.wide.length > 0) {
    const n = report.wide.length;
    cards.push({
      title: `${n}쪽은 많이 가려졌어요`,
      text: `가린 곳이 넓으면 내용이 빠졌을 수 있어요. 이 쪽을 보고 보낼지 정해 주세요: ${report.wide
        .map((w) => `${w.page}쪽 · 가림 ${w.percent}%`)
        .join(', ')}`,
      warn: true,
      actions: [{ label: `${n}쪽 빼고 보내기`, action: 'drop-wide' }],
    });
  }
  if (unreadableOne) cards.push(unreadableOne);

  let label: string;
  if (toCheck > 0) label = `${toCheck}명 확인`;
  else if (unmatched && report.roster === 0) label = '학생 구분 없이 보내기';
  else label = '계속';
  return {
    summary: { title, text, warn: unmatched || toCheck > 0, figures },
    cards,
    button: { label, disabled: blocked },
  };
}

/** The groups every one of whose pages is unreadable ("이 쪽 빼기"). */
export function unreadableGroups(report: ScanReport, unreadable: readonly number[]): number[] {
  return report.groups
    .filter((g) => g.pages.length > 0 && g.pages.every((p) => unreadable.includes(p)))
    .map((g) => g.index);
}

/** The groups touching a widely hidden page ("{n}쪽 빼고 보내기"). */
export function wideGroups(report: ScanReport): number[] {
  const wide = new Set(report.wide.map((w) => w.page));
  return report.groups.filter((g) => g.pages.some((p) => wide.has(p))).map((g) => g.index);
}
