// The checks list at the top of the review's report and stop steps: what the PC did to the
// pages and what it doubted, in a fixed order. `unreadable` is the review's own list (pages
// hidden by hand are no longer in it).
import { TO_CHECK, type CheckRow, type ScanReport } from './reviewTypes';

export function scanChecks(report: ScanReport, unreadable: readonly number[] = report.unreadable): CheckRow[] {
  const rows: CheckRow[] = [];
  const add = (tone: CheckRow['tone'], text: string) => rows.push({ tone, text });
  if (report.turned.length > 0) {
    const angles = [...new Set(report.turnedBy)].join('·');
    add('info', `바로 세우기 · ${report.turned.length}쪽을 ${angles}° 돌림`);
  } else {
    add('ok', `바로 세우기 · ${report.pages}쪽`);
  }
  const unlisted = () => {
    if (report.unlisted > 0) add('warn', `명단에 없는 이름 ${report.unlisted}개 · 가리기만 함`);
  };
  const unreadableRow = () => {
    if (unreadable.length > 0) add('stop', `${unreadable.length}쪽 · 읽히지 않는 부분 있음`);
  };
  if (report.classWide) {
    add('ok', `이름 ${report.stamped}곳 · 학생 호칭으로 바꿈`);
    unlisted();
    unreadableRow();
    return rows;
  }
  const groups = report.groups;
  const sure = groups.filter((g) => g.status === 'auto').length;
  const doubted = groups.filter((g) => g.status === 'check' || g.status === 'none').length;
  const owned = groups.filter((g) => g.status !== 'nobody').length;
  if (report.assign === 'order') add('ok', '번호순으로 나눔');
  else if (report.assign === 'one') add('ok', '한 학생 과제');
  else if (report.form?.savedBefore) add('ok', `양식 알아봄 · 「${report.form.name}」 (저장된 양식)`);
  else if (report.form?.marked) add('ok', '표시한 칸을 표 선에 맞춤');
  else if (report.batch) add('info', '처음 보는 양식 · 「학번」「이름」 제목 찾음');
  if (report.batch) {
    if (report.assign !== 'order' && report.assign !== 'one' && owned > 0 && owned < report.pages)
      add('info', '이름 칸이 없는 쪽은 앞 학생에 붙임');
    add('ok', `학번·이름 칸 가림 · ${report.pages}쪽`);
    if (report.presenterPages.length > 0) add('info', '「발표자 이름」 칸 · 가리기만 함');
    if (report.marginPages.length > 0) add('warn', `${report.marginPages.length}쪽 · 이름 칸 빔, 위쪽 여백에 글씨`);
    if (report.shiftFrom !== undefined) add('warn', `${report.shiftFrom}쪽부터 순서가 밀린 것 같아요`);
    if (report.unmatched) add('warn', report.unmatched);
    else if (report.assign !== 'one') {
      if (doubted > 0) add('warn', `명단과 맞춤 · ${sure}명 확실, ${doubted}명 확인 필요`);
      else add('ok', `명단과 맞춤 · ${sure}명`);
    }
  } else if (report.needsBoxes) {
    add('warn', '처음 보는 양식 · 학번·이름 칸 못 찾음');
  } else {
    add('ok', '이름·학번 찾아 가림');
  }
  if (report.stamped > 0) add('ok', `이름 ${report.stamped}곳 · 학생 호칭으로 바꿈`);
  unlisted();
  unreadableRow();
  if (report.wide.length > 0) add('warn', `${report.wide.length}쪽 · 가린 곳 40% 넘음`);
  return rows;
}

/** Groups the teacher still has to settle (their count is "c" of the titles and buttons). */
export function groupsToCheck(report: ScanReport) {
  return report.groups.filter((g) => TO_CHECK.includes(g.status));
}
