// The menu bar's menus: every item with its shortcut text, check mark, submenu and, when it
// cannot run, whether it is disabled and the reason shown under it. Worked out from a snapshot of
// the page (taken when a menu opens, and for a shortcut at the key press). Pure.
import type { ClassKind } from '../../bridge/records';

export interface MenuItem {
  id: string;
  label: string;
  shortcut?: string;
  checked?: boolean;
  /** A radio item: `checked` marks the one chosen of its group. */
  radio?: boolean;
  /** The item a click on the object itself would run; shown emphasised. */
  primary?: boolean;
  /** true, or the reason shown under the label. */
  disabled?: boolean | string;
  /** A line under the label saying what the item does. */
  note?: string;
  /** The current choice of a submenu, shown before its arrow. */
  detail?: string;
  submenu?: MenuEntry[];
}
export type MenuEntry = MenuItem | { separator: true };

export interface TopMenu {
  /** The access key ("F" for "파일(F)"). */
  key: string;
  label: string;
  items: MenuEntry[];
}

export interface MenuClass {
  id: string;
  label: string;
  kind: ClassKind;
}

/** A choice of the "도구" menu's model and effort submenus. */
export interface MenuChoice {
  id: string;
  label: string;
  checked: boolean;
}

/** The default provider's model choice as the "도구" menu offers it. */
export interface MenuModels {
  /** Nothing is picked and the workbench mode is automatic. */
  auto: boolean;
  families: ReadonlyArray<{ name: string; models: readonly MenuChoice[] }>;
  /** A model is picked (the effort submenu then says why it is empty). */
  picked: boolean;
  efforts: readonly MenuChoice[];
}

export interface MenuContext {
  classes: readonly MenuClass[];
  openClassId: string | null;
  hasStudent: boolean;
  studentHasText: boolean;
  hasStudents: boolean;
  aiWorking: boolean;
  /** AI work runs in the open conversation (then "멈추기" stops it). */
  conversationWorking?: boolean;
  /** A text field has or last had the focus; `selection`: text is selected. */
  textField: boolean;
  selection: boolean;
  zoom: number;
  fullscreen: boolean;
  lowfx: boolean;
  showSent: boolean;
  rightTab: 'record' | 'shelf';
  view: 'student' | 'room' | 'general';
  panelShown: boolean;
  trial: boolean;
  hasFeedback: boolean;
  models?: MenuModels;
}

export const NO_CLASS = '반 없음';
export const NO_STUDENT = '학생 대화에서';
export const NO_ROSTER = '명단 없음';
export const AI_BUSY = 'AI 작업 중';
const SEP = { separator: true } as const;
const KIND_ORDER: readonly ClassKind[] = ['homeroom', 'subject', 'club'];

export const isItem = (entry: MenuEntry | undefined): entry is MenuItem => !!entry && !('separator' in entry);

/** The first reason that holds, else false. */
function firstReason(...rules: Array<[boolean, boolean | string]>): boolean | string {
  for (const [holds, reason] of rules) if (holds) return reason;
  return false;
}

function classItems(ctx: MenuContext): MenuEntry[] {
  const sorted = KIND_ORDER.flatMap((kind) => ctx.classes.filter((cls) => cls.kind === kind));
  return sorted.map((cls) => ({ id: `class:${cls.id}`, label: cls.label, checked: cls.id === ctx.openClassId }));
}

function fileMenu(ctx: MenuContext, noClass: boolean): MenuEntry[] {
  const noStudent = !ctx.hasStudent;
  return [
    { id: 'new-chat', label: '새 대화', shortcut: 'Ctrl+N' },
    { id: 'open-file', label: '파일 넣기…', shortcut: 'Ctrl+O', disabled: noClass && NO_CLASS },
    SEP,
    {
      id: 'export-menu',
      label: '내보내기',
      submenu: [
        { id: 'neis-fill', label: '나이스 양식 채우기…', disabled: noClass && NO_CLASS },
        {
          id: 'copy-all',
          label: '이 학생 글 모두 복사 (나이스용)',
          disabled: firstReason([noStudent, NO_STUDENT], [!ctx.studentHasText, true]),
        },
        { id: 'export', label: '다른 PC로 옮기기…' },
      ],
    },
    { id: 'import', label: '가져오기…', disabled: ctx.aiWorking && AI_BUSY },
    SEP,
    {
      id: 'print',
      label: '인쇄…',
      shortcut: 'Ctrl+P',
      disabled: firstReason([noStudent, NO_STUDENT], [!ctx.studentHasText, true]),
    },
    SEP,
    { id: 'quit', label: '끝내기', shortcut: 'Alt+F4' },
  ];
}

function editMenu(ctx: MenuContext, noClass: boolean): MenuEntry[] {
  const noField = !ctx.textField;
  return [
    { id: 'undo', label: '실행 취소', shortcut: 'Ctrl+Z', disabled: noField },
    { id: 'redo', label: '다시 실행', shortcut: 'Ctrl+Y', disabled: noField },
    SEP,
    { id: 'cut', label: '잘라내기', shortcut: 'Ctrl+X', disabled: noField || !ctx.selection },
    { id: 'copy', label: '복사', shortcut: 'Ctrl+C', disabled: !ctx.selection },
    { id: 'paste', label: '붙여넣기', shortcut: 'Ctrl+V', disabled: noField },
    { id: 'select-all', label: '모두 선택', shortcut: 'Ctrl+A', disabled: noField },
    SEP,
    { id: 'find', label: '찾기…', shortcut: 'Ctrl+F', disabled: noClass && NO_CLASS },
    {
      id: 'replace',
      label: '바꾸기…',
      shortcut: 'Ctrl+H',
      disabled: firstReason([noClass, NO_CLASS], [ctx.aiWorking, AI_BUSY]),
    },
  ];
}

function viewMenu(ctx: MenuContext, noClass: boolean): MenuEntry[] {
  const zoomReset = ctx.zoom === 100 ? '원래 크기' : `원래 크기 (지금 ${ctx.zoom}%)`;
  return [
    { id: 'tab-record', label: '학교생활기록부', checked: ctx.view !== 'general' && ctx.rightTab === 'record' },
    { id: 'tab-shelf', label: '보관함', checked: ctx.view === 'general' || ctx.rightTab === 'shelf' },
    {
      id: 'panel',
      label: ctx.panelShown ? '오른쪽 칸 숨기기' : '오른쪽 칸 보이기',
      disabled: noClass && NO_CLASS,
    },
    SEP,
    { id: 'zoom-in', label: '확대', shortcut: 'Ctrl++', disabled: ctx.zoom >= 200 },
    { id: 'zoom-out', label: '축소', shortcut: 'Ctrl+\u2212', disabled: ctx.zoom <= 67 },
    { id: 'zoom-reset', label: zoomReset, shortcut: 'Ctrl+0', disabled: ctx.zoom === 100 },
    { id: 'fullscreen', label: '전체 화면', shortcut: 'F11', checked: ctx.fullscreen },
    SEP,
    { id: 'lowfx', label: '유리 효과 줄이기', checked: ctx.lowfx },
    { id: 'show-sent', label: 'AI에 보낸 글 보기', checked: ctx.showSent },
  ];
}

function classMenu(ctx: MenuContext, noClass: boolean): MenuEntry[] {
  const noRoster = !ctx.hasStudents && NO_ROSTER;
  return [
    { id: 'classes', label: '반 바꾸기', submenu: classItems(ctx), disabled: ctx.classes.length === 0 },
    { id: 'room', label: '반 전체', disabled: noClass && NO_CLASS, checked: ctx.view === 'room' },
    { id: 'next', label: '다음 학생', shortcut: 'Alt+↓', disabled: noRoster },
    { id: 'prev', label: '이전 학생', shortcut: 'Alt+↑', disabled: noRoster },
    SEP,
    { id: 'new-class', label: '새 담임 반…' },
    { id: 'new-subject', label: '새 교과 반…' },
    { id: 'new-club', label: '새 동아리…' },
    { id: 'roster', label: '명단 붙이기…', disabled: noClass && NO_CLASS },
    { id: 'rename-class', label: '반 이름 바꾸기', disabled: noClass && NO_CLASS },
  ];
}

const choiceItem = (prefix: string, choice: MenuChoice, label = choice.label): MenuItem => ({
  id: `${prefix}:${choice.id}`,
  label,
  checked: choice.checked,
});

function modelItems(models: MenuModels | undefined): MenuEntry[] {
  const families = (models?.families ?? []).map((family): MenuItem => {
    const [only] = family.models;
    if (family.models.length === 1 && only) return choiceItem('model', only, family.name);
    return {
      id: `family:${family.name}`,
      label: family.name,
      checked: family.models.some((m) => m.checked),
      submenu: family.models.map((m) => choiceItem('model', m)),
    };
  });
  const auto: MenuItem = { id: 'model:auto', label: '자동', checked: models?.auto ?? true };
  return families.length > 0 ? [auto, SEP, ...families] : [auto];
}

function toolsMenu(ctx: MenuContext): MenuEntry[] {
  const efforts = ctx.models?.efforts ?? [];
  const noEffort = ctx.models?.picked ? '이 모델엔 없음' : '모델 고른 뒤';
  return [
    { id: 'connect', label: 'AI 연결…' },
    { id: 'recheck', label: '연결 다시 확인' },
    { id: 'usage', label: '사용량 새로 고침' },
    SEP,
    { id: 'model', label: '모델', submenu: modelItems(ctx.models) },
    {
      id: 'effort',
      label: '생각 깊이',
      submenu: efforts.map((e) => choiceItem('effort', e)),
      disabled: efforts.length === 0 && noEffort,
    },
    {
      id: 'stop',
      label: '멈추기',
      shortcut: 'Esc',
      disabled: ctx.conversationWorking ? false : ctx.aiWorking ? AI_BUSY : true,
    },
    SEP,
    { id: 'ai-log', label: 'AI 사용 기록' },
    { id: 'backup', label: '지금 백업' },
    { id: 'data-dir', label: '자료 폴더 열기' },
    SEP,
    { id: 'settings', label: '설정…', shortcut: 'Ctrl+,' },
  ];
}

function helpMenu(ctx: MenuContext): MenuEntry[] {
  const items: MenuEntry[] = [
    { id: 'guide', label: '사용 안내', shortcut: 'F1' },
    { id: 'keys', label: '단축키 목록' },
    { id: 'trial', label: ctx.trial ? '실제 자료로 돌아가기' : '체험 모드로 열기' },
    SEP,
    { id: 'update', label: '새 버전 확인' },
    { id: 'logs', label: '문제 기록 폴더 열기' },
    SEP,
    { id: 'website', label: '미르담 웹사이트' },
  ];
  if (ctx.hasFeedback) items.push({ id: 'feedback', label: '의견 보내기' });
  items.push({ id: 'about', label: '미르담 정보' });
  return items;
}

// An item whose action is not in the page yet stays in its place, disabled without a reason.
function limitTo(entries: MenuEntry[], available: (id: string) => boolean): MenuEntry[] {
  return entries.map((entry) => {
    if (!isItem(entry)) return entry;
    const item: MenuItem = { ...entry };
    if (entry.submenu) item.submenu = limitTo(entry.submenu, available);
    if (!available(entry.id)) item.disabled = true;
    return item;
  });
}

export function buildMenus(ctx: MenuContext, available: (id: string) => boolean = () => true): TopMenu[] {
  const noClass = ctx.openClassId === null;
  const menus: TopMenu[] = [
    { key: 'F', label: '파일', items: fileMenu(ctx, noClass) },
    { key: 'E', label: '편집', items: editMenu(ctx, noClass) },
    { key: 'V', label: '보기', items: viewMenu(ctx, noClass) },
    { key: 'C', label: '학급', items: classMenu(ctx, noClass) },
    { key: 'T', label: '도구', items: toolsMenu(ctx) },
    { key: 'H', label: '도움말', items: helpMenu(ctx) },
  ];
  return menus.map((menu) => ({ ...menu, items: limitTo(menu.items, available) }));
}

/** The item with that id anywhere in the menus, submenus included. */
export function findItem(menus: readonly TopMenu[], id: string): MenuItem | null {
  const search = (entries: readonly MenuEntry[]): MenuItem | null => {
    for (const entry of entries) {
      if (!isItem(entry)) continue;
      if (entry.id === id) return entry;
      const inner = entry.submenu ? search(entry.submenu) : null;
      if (inner) return inner;
    }
    return null;
  };
  for (const menu of menus) {
    const found = search(menu.items);
    if (found) return found;
  }
  return null;
}

/** The index of the next enabled item after `from` in `direction`, wrapping; -1 when none. */
export function nextEnabled(entries: readonly MenuEntry[], from: number, direction: 1 | -1): number {
  const n = entries.length;
  for (let i = 1; i <= n; i++) {
    const at = (((from + direction * i) % n) + n) % n;
    const entry = entries[at];
    if (isItem(entry) && !entry.disabled) return at;
  }
  return -1;
}
