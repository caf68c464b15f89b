// The review sheet's operations: opening the review of a finished scan and the actions of its
// steps. The state lives in the review store; the page store only names the open sheet "scan"
// and holds the files the answers merge into.
import { normalizeError } from '../../bridge/errors';
import type { MaterialRecord, StudentRecord } from '../../bridge/records';
import type { PageEnv } from '../../pageEnv';
import type { PageStore } from '../../store';
import type { Box } from './boxes';
import { choiceOf, confirmPlan, lookCaption, nextLook, pageOwner } from './confirmPlan';
import { unreadableGroups, wideGroups } from './reportCards';
import { moveReview, patchReview, reviewNow, stillCurrent, type ReviewStep, type ReviewUi } from './reviewStore';
import { readReport, type RosterStudent, type ScanChoice, type ScanReport } from './reviewTypes';
import { scanChecks } from './scanChecks';

/** Where the review opens: `confirm` goes on to the confirm step when nothing stands before it,
 *  `look` shows the masked pages first there. */
export interface OpenReviewOptions {
  step?: 'confirm';
  view?: 'look';
  /** For a message's attachment: unreadable pages left out, the scan state kept, no form saved,
   *  and the reading left to the caller. */
  attachment?: boolean;
}

export const PHOTO_STOP_TITLE = '이 사진은 그대로 보낼 수 없어요';
export const PHOTO_STOP_BODY =
  '읽을 수 없는 부분이 있고 이름 자리를 찾지 못했어요. 흐린 사진이면 종이를 평평하게 두고, 그림자 없이, 위에서 똑바로 다시 찍어 주세요. 양식 없는 손글씨면 가릴 곳을 표시해 주시면 보낼게요.';
const MARK_SIDE = 1100;
const LOOK_SIDE = 600;

let bound: { store: PageStore; env: PageEnv } | null = null;
// The caller waiting for the open review: told true once a batch is confirmed, false when the
// sheet closes any other way.
let waiting: ((confirmed: boolean) => void) | null = null;
let options: OpenReviewOptions = {};

function page() {
  if (!bound) throw new Error('scan review not bound to the page store');
  return bound;
}

function settle(confirmed: boolean) {
  const answer = waiting;
  waiting = null;
  answer?.(confirmed);
}

/** Drops the review's state and tells a waiting caller nothing was confirmed. */
function dropReview() {
  if (reviewNow().ui) moveReview(null);
  settle(false);
}

/** Ties the review to the page store and its environment; called once when the store is made.
 *  The sheet closed in any way (its buttons, Escape, another sheet) drops the review. */
export function watchScanReview(store: PageStore, env: PageEnv): void {
  bound = { store, env };
  store.subscribe((state, before) => {
    if (before.sheet === 'scan' && state.sheet !== 'scan') dropReview();
  });
}

const isPhoto = (m: MaterialRecord) => m.scan !== 'scan' && m.kind !== 'pdf';

interface StoredScan {
  choices?: ScanChoice[];
  marks?: { page: number }[];
}

function startingChoices(report: ScanReport, stored: ScanChoice[] | undefined): ScanChoice[] {
  return report.groups.map((g) => {
    const kept = stored?.find((c) => c.index === g.index);
    return kept ? { ...kept } : { index: g.index, ...(g.studentId ? { studentId: g.studentId } : {}) };
  });
}

function rosterOf(students: StudentRecord[]): RosterStudent[] {
  return students.map((s) => ({ id: s.id, no: s.no, name: s.name }));
}

function notifyError(error: unknown) {
  page().store.getState().notify(normalizeError(error).message);
}

function mergeMaterial(material: unknown) {
  if (material && typeof material === 'object' && 'id' in material)
    page()
      .store.getState()
      .refreshFile(material as MaterialRecord, null);
}

/** The review of a finished scan laid out from a `scan_result` or `scan_finish` answer. */
function reviewOf(material: MaterialRecord, rawReport: unknown, roster: RosterStudent[]): ReviewUi {
  const report = readReport(rawReport);
  const stored = (material.scanState ?? {}) as StoredScan;
  const marked = [...new Set((stored.marks ?? []).map((m) => m.page))].filter((p) => report.unreadable.includes(p));
  const unreadable = report.unreadable.filter((p) => !marked.includes(p));
  const photo = isPhoto(material);
  let step: ReviewStep = report.needsBoxes ? 'boxes' : 'report';
  let stop: ReviewUi['stop'] = null;
  if (!report.needsBoxes && photo && report.pages <= 1 && unreadable.length > 0) {
    step = 'stop';
    stop = { title: PHOTO_STOP_TITLE, body: PHOTO_STOP_BODY };
  }
  return {
    id: material.id,
    name: material.name ?? '',
    photo,
    step,
    checks: scanChecks(report, unreadable),
    report,
    choices: startingChoices(report, stored.choices),
    unreadable,
    marked,
    leftOut: [],
    markPage: null,
    markImage: report.needsBoxes ? (report.firstPage ?? null) : null,
    stop,
    previews: [],
    asked: [],
    fetching: false,
    view: 'who',
    whoAll: false,
    pickFromRoster: null,
    roster,
    busy: false,
    numberBox: null,
    nameBox: null,
    boxTarget: 'number',
    oddPages: false,
    areas: [],
  };
}

async function loadRoster(id: string, classId: string | null) {
  const { env } = page();
  let students: StudentRecord[] = [];
  try {
    students = classId ? await env.client.studentList({ classId }) : [];
  } catch {
    students = [];
  }
  const ui = reviewNow().ui;
  if (ui?.id === id) patchReview({ roster: rosterOf(students) });
}

function show(ui: ReviewUi) {
  if (options.attachment && ui.step === 'report')
    ui = { ...ui, leftOut: [...new Set([...ui.leftOut, ...ui.unreadable])], unreadable: [] };
  moveReview(ui);
  if (ui.step === 'report' && options.step === 'confirm' && ui.unreadable.length === 0) goConfirm();
}

/**
 * Opens the review of the scan of material `id`. The answer settles when the sheet closes: true
 * when a page batch was confirmed, false when it closed any other way (or could not open).
 */
export async function openScanReview(id: string, opening: OpenReviewOptions = {}): Promise<boolean> {
  const { store, env } = page();
  // A review already open is closed first; its caller hears that nothing was confirmed.
  dropReview();
  options = opening;
  const answer = new Promise<boolean>((resolve) => {
    waiting = resolve;
  });
  const mine = waiting;
  let result: { material: MaterialRecord; report: unknown };
  try {
    result = (await env.client.scanResult(id)) as { material: MaterialRecord; report: unknown };
  } catch (error) {
    if (waiting === mine) {
      notifyError(error);
      settle(false);
    }
    return answer;
  }
  if (waiting !== mine) return answer;
  mergeMaterial(result.material);
  const classId = result.material.classId || store.getState().classId;
  show(reviewOf(result.material, result.report, []));
  store.getState().openSheet('scan');
  void loadRoster(id, classId);
  return answer;
}

/** Closes the sheet (the close hook drops the state). */
export function closeScanReview(): void {
  const state = page().store.getState();
  if (state.sheet === 'scan') state.closeSheet();
  else dropReview();
}

function toStop(title: string, error: unknown) {
  const ui = reviewNow().ui;
  if (!ui) return;
  moveReview({ ...ui, step: 'stop', busy: false, stop: { title, body: normalizeError(error).message } });
}

// ----- boxes

export function chooseBoxTarget(target: 'number' | 'name'): void {
  patchReview({ boxTarget: target });
}

/** A box drawn on the first page for the switch's target; after the number box the switch
 *  moves on to the name box when none exists. */
export function drawFormBox(box: Box): void {
  const ui = reviewNow().ui;
  if (!ui || ui.step !== 'boxes') return;
  if (ui.boxTarget === 'number') patchReview({ numberBox: box, boxTarget: ui.nameBox ? 'number' : 'name' });
  else patchReview({ nameBox: box });
}

export function clearFormBoxes(): void {
  patchReview({ numberBox: null, nameBox: null, boxTarget: 'number' });
}

export function setOddPages(odd: boolean): void {
  patchReview({ oddPages: odd });
}

/** "이 칸으로 찾기": the scan searched again with the drawn boxes, the review reopened on the new
 *  report. */
export async function findWithBoxes(): Promise<void> {
  const ui = reviewNow().ui;
  if (!ui || ui.busy || !ui.nameBox) return;
  const { env } = page();
  const generation = moveReview({ ...ui, busy: true });
  const form = {
    nameBox: ui.nameBox,
    ...(ui.numberBox ? { numberBox: ui.numberBox } : {}),
    headerPages: { kind: ui.oddPages ? 'odd' : 'all' },
  };
  try {
    const answer = (await env.client.scanFinish({ id: ui.id, form })) as { material: MaterialRecord; report: unknown };
    if (!stillCurrent(ui.id, generation)) return;
    mergeMaterial(answer.material);
    show({ ...reviewOf(answer.material, answer.report, ui.roster), name: ui.name });
  } catch (error) {
    if (stillCurrent(ui.id, generation)) toStop('칸으로 찾지 못했어요', error);
  }
}

// ----- areas

async function openMarking(ui: ReviewUi, pageNo: number) {
  const { env } = page();
  const generation = moveReview({ ...ui, step: 'areas', markPage: pageNo, markImage: null, areas: [], busy: false });
  try {
    const image = (await env.client.scanPreview({ id: ui.id, page: pageNo, side: MARK_SIDE })) as string;
    if (stillCurrent(ui.id, generation)) patchReview({ markImage: image });
  } catch (error) {
    if (stillCurrent(ui.id, generation)) toStop('쪽을 열지 못했어요', error);
  }
}

/** "가릴 곳 표시": the first unreadable page opened for marking. */
export function startMarking(): void {
  const ui = reviewNow().ui;
  const first = ui?.unreadable[0];
  if (!ui || first === undefined) return;
  void openMarking(ui, first);
}

export function addArea(box: Box): void {
  const ui = reviewNow().ui;
  if (ui?.step === 'areas') patchReview({ areas: [...ui.areas, box] });
}

export function clearAreas(): void {
  patchReview({ areas: [] });
}

/** "표시한 곳 가리고 계속": the boxes painted in, the page out of the unreadable list, on to the
 *  next unreadable page or the confirm step. */
export async function markAndGoOn(): Promise<void> {
  const ui = reviewNow().ui;
  if (!ui || ui.busy || ui.step !== 'areas' || ui.markPage === null || ui.areas.length === 0) return;
  const { env } = page();
  const pageNo = ui.markPage;
  const generation = moveReview({ ...ui, busy: true });
  try {
    const material = await env.client.scanMark({ id: ui.id, page: pageNo, marks: ui.areas });
    if (!stillCurrent(ui.id, generation)) return;
    mergeMaterial(material);
    const unreadable = ui.unreadable.filter((p) => p !== pageNo);
    const next: ReviewUi = {
      ...ui,
      busy: false,
      unreadable,
      marked: [...new Set([...ui.marked, pageNo])],
      checks: scanChecks(ui.report, unreadable),
      areas: [],
    };
    const following = unreadable[0];
    if (following !== undefined) await openMarking(next, following);
    else {
      moveReview(next);
      goConfirm();
    }
  } catch (error) {
    if (stillCurrent(ui.id, generation)) toStop('가리지 못했어요', error);
  }
}

// ----- choices

/** Sends the choices that changed; on a refusal the review keeps its former choices. */
async function sendChoices(changed: ScanChoice[]): Promise<boolean> {
  const ui = reviewNow().ui;
  if (!ui || changed.length === 0) return true;
  const { env } = page();
  const before = ui.choices;
  const choices = ui.choices.map((c) => changed.find((x) => x.index === c.index) ?? c);
  patchReview({ choices });
  try {
    const material = await env.client.scanChoose({ id: ui.id, choices: changed });
    if (reviewNow().ui?.id === ui.id) mergeMaterial(material);
    return true;
  } catch (error) {
    if (reviewNow().ui?.id === ui.id) patchReview({ choices: before });
    notifyError(error);
    return false;
  }
}

function exclusions(ui: ReviewUi, indexes: number[]): ScanChoice[] {
  return indexes
    .map((index) => ui.choices.find((c) => c.index === index) ?? { index })
    .filter((c) => !c.exclude)
    .map((c) => ({ ...c, exclude: true }));
}

/** "이 쪽 빼기" (report, areas): every group all of whose pages are unreadable left out, the
 *  unreadable list emptied, back to the report. */
export async function dropUnreadable(): Promise<void> {
  const ui = reviewNow().ui;
  if (!ui || ui.busy) return;
  const sent = await sendChoices(exclusions(ui, unreadableGroups(ui.report, ui.unreadable)));
  const now = reviewNow().ui;
  if (!sent || !now || now.id !== ui.id) return;
  moveReview({
    ...now,
    step: 'report',
    // The core leaves an unreadable page without marks out of the batch; the plan says so too,
    // also for a page that shares its group with readable ones.
    leftOut: [...new Set([...now.leftOut, ...now.unreadable])],
    unreadable: [],
    checks: scanChecks(now.report, []),
    areas: [],
    markPage: null,
    markImage: null,
  });
}

/** "{n}쪽 빼고 보내기", "많이 가린 {n}쪽 빼기": every group touching a widely hidden page left out. */
export async function dropWide(): Promise<void> {
  const ui = reviewNow().ui;
  if (!ui || ui.busy) return;
  await sendChoices(exclusions(ui, wideGroups(ui.report)));
}

/** A pick in the owner table: a student, the group left out, or neither. Only a change is sent. */
export async function pickOwner(index: number, pick: { studentId: string } | { exclude: true } | null): Promise<void> {
  const ui = reviewNow().ui;
  if (!ui) return;
  const group = ui.report.groups.find((g) => g.index === index);
  if (!group) return;
  const current = choiceOf(ui.choices, group);
  const next: ScanChoice =
    pick === null ? { index } : 'exclude' in pick ? { index, exclude: true } : { index, studentId: pick.studentId };
  patchReview({ pickFromRoster: null });
  if ((current.studentId ?? null) === (next.studentId ?? null) && Boolean(current.exclude) === Boolean(next.exclude))
    return;
  await sendChoices([next]);
}

export function pickFromRoster(index: number | null): void {
  patchReview({ pickFromRoster: index });
}

export function showAllOwners(all: boolean): void {
  patchReview({ whoAll: all });
}

// ----- confirm

/** The confirm plan of the open review: unreadable pages and those left out are not sent. */
export function planOf(ui: ReviewUi) {
  return confirmPlan(ui.report, ui.choices, [...ui.unreadable, ...ui.leftOut], ui.marked, ui.roster);
}

/** The check pictures of `pages`, fetched one after another; a failed one is skipped. */
async function fetchLook(pages: number[]) {
  const start = reviewNow();
  const ui = start.ui;
  if (!ui || ui.fetching) return;
  const wanted = pages.filter((p) => !ui.asked.includes(p));
  if (wanted.length === 0) return;
  const { env } = page();
  const generation = start.generation;
  patchReview({ fetching: true, asked: [...ui.asked, ...wanted] });
  for (const p of wanted) {
    let image: string;
    try {
      image = (await env.client.scanPreview({ id: ui.id, page: p, side: LOOK_SIDE })) as string;
    } catch {
      if (!stillCurrent(ui.id, generation)) return;
      continue;
    }
    if (!stillCurrent(ui.id, generation)) return;
    const now = reviewNow().ui as ReviewUi;
    const plan = planOf(now);
    const tag = plan.tags.get(p);
    const who = lookCaption(p, pageOwner(now.report, now.choices, now.roster, p), tag);
    patchReview({ previews: [...now.previews, { page: p, ...(tag ? { tag } : {}), image, who }] });
  }
  if (stillCurrent(ui.id, generation)) patchReview({ fetching: false });
}

/** The confirm step, on the view the plan (or the opening) chooses. */
export function goConfirm(): void {
  const ui = reviewNow().ui;
  if (!ui || ui.unreadable.length > 0) return;
  const plan = planOf(ui);
  const view = options.view === 'look' || plan.firstView === 'look' ? 'look' : 'who';
  moveReview({ ...ui, step: 'confirm', view, previews: [], asked: [], fetching: false, whoAll: false, busy: false });
  if (view === 'look') void fetchLook(plan.look);
}

export function chooseView(view: 'who' | 'look'): void {
  const ui = reviewNow().ui;
  if (!ui || ui.step !== 'confirm') return;
  patchReview({ view });
  if (view === 'look') void fetchLook(planOf(ui).look);
}

/** "다음 쪽 보기": the next six pages to send, in order. */
export function lookFurther(): void {
  const ui = reviewNow().ui;
  if (!ui || ui.step !== 'confirm') return;
  void fetchLook(nextLook(planOf(ui).send, ui.asked));
}

export function backToReport(): void {
  const ui = reviewNow().ui;
  if (ui) moveReview({ ...ui, step: 'report', previews: [], asked: [], fetching: false, busy: false });
}

/** "보내기": the page batch confirmed with every group's choice, the material merged into the
 *  files and the sheet closed. A refusal keeps the sheet and its choices with an error toast. */
export async function sendBatch(): Promise<void> {
  const ui = reviewNow().ui;
  if (!ui || ui.busy || ui.step !== 'confirm') return;
  if (planOf(ui).send.length === 0) return;
  const { env } = page();
  patchReview({ busy: true });
  const form = ui.report.form;
  // The waiting caller hears the confirmation's own outcome, even when the sheet is closed while
  // the core confirms.
  const answer = waiting;
  waiting = null;
  const { attachment } = options;
  try {
    const material = await env.client.scanConfirm({
      id: ui.id,
      groups: ui.report.groups.map((g) => choiceOf(ui.choices, g)),
      ...(attachment
        ? { saveForm: false, keep: true }
        : { saveForm: ui.report.batch && form !== undefined && !form.savedBefore }),
    });
    mergeMaterial(material);
    // An attachment's batch is read by the message that waits for it; any other starts reading.
    const reading = !attachment;
    if (reviewNow().ui?.id === ui.id) closeScanReview();
    answer?.(true);
    if (reading) void page().store.getState().readConfirmedBatch(ui.id);
  } catch (error) {
    const open = reviewNow().ui?.id === ui.id;
    if (open && waiting === null) waiting = answer;
    else answer?.(false);
    if (open) patchReview({ busy: false });
    notifyError(error);
  }
}
