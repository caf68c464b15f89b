// The right-click menus: the object a menu is about (its target), and the items the menu of each
// target shows, in order, with the reason an item cannot run. Worked out from a snapshot of the
// page when the menu opens. Pure.
import type { MaterialRecord } from '../../bridge/records';
import { AI_BUSY, type MenuEntry, type MenuItem } from '../frame';
import { fileProblem, restoreChoices, type FileSort } from '../files';

export type CtxTarget =
  | { kind: 'student'; studentId: string }
  | { kind: 'class'; classId: string }
  | { kind: 'draft' | 'section'; studentId: string; sec: string }
  | { kind: 'selection'; editable: boolean; text: string }
  | { kind: 'thread'; chatId: string }
  | { kind: 'bubble'; role: 'me' | 'ai'; text: string; msgId?: string }
  | { kind: 'folder'; key: string; open: boolean }
  | { kind: 'file'; fileId: string }
  | { kind: 'files' }
  | { kind: 'answer-file'; msgId: string }
  | { kind: 'ai' }
  | { kind: 'roster' }
  | { kind: 'chat' }
  | { kind: 'empty' };

export interface CtxMenu {
  x: number;
  y: number;
  target: CtxTarget;
}

export interface CtxContext {
  aiWorking: boolean;
  openClassId: string | null;
  classCount: number;
  selectedStudentId: string | null;
  view: 'student' | 'room' | 'general';
  rosterOrder: 'no' | 'name';
  /** The section text of a draft or section target. */
  sectionText: string;
  /** The target student's conversation is busy. */
  studentBusy: boolean;
  /** The target student's conversation holds draft answers for the section. */
  draftAnswers: boolean;
  /** A thread target: pinned, and its conversation busy. */
  threadPinned?: boolean;
  threadBusy?: boolean;
  /** A bubble target: AI work in the shown conversation, its message's sent text, and why its
   *  draft cannot be put in (null when it can). */
  conversationBusy?: boolean;
  /** The AI answer is not the conversation's last one ("다시 써 줘" then waits). */
  olderAnswer?: boolean;
  hasSent?: boolean;
  putReason?: string | null;
  /** The default provider can chat (the clipboard bridge cannot). */
  canChat?: boolean;
  /** A file target's file, and the shelf's order. */
  file?: MaterialRecord | null;
  fileSort?: FileSort;
  /** A file target: it has an original, a view in the page, and a stored text. */
  fileOriginal?: boolean;
  fileViewable?: boolean;
  fileText?: boolean;
  /** A file target: its AI reading item (label, and why it cannot run), null when it has none. */
  fileAiRead?: { label: string; disabled: string | boolean } | null;
  /** The file's scan: running (`scan-stop`), waiting for the review, to be looked at again. */
  fileScan?: { stop: boolean; review: boolean; lookAgain: boolean } | null;
}

export const PUT_ONLY_DRAFTS = '생기부 글을 쓴 답에서만 넣을 수 있어요.';
export const DRAFT_GONE = '이 초안은 더 남아 있지 않아요.';
export const ALREADY_IN = '이미 생기부에 들어간 글이에요.';

export const ONLY_CLASS = '반이 하나뿐';
const SEP = { separator: true } as const;

function studentMenu(ctx: CtxContext): MenuEntry[] {
  const busy = ctx.aiWorking && AI_BUSY;
  return [
    { id: 'open', label: '대화 열기', primary: true },
    { id: 'new-chat', label: '새 대화' },
    { id: 'find', label: '자료에서 찾기' },
    { id: 'record', label: '생기부 항목 보기' },
    SEP,
    { id: 'info', label: '학생 정보…', disabled: busy },
    SEP,
    { id: 'remove', label: '명단에서 빼기…', disabled: busy },
  ];
}

function classMenu(classId: string, ctx: CtxContext): MenuEntry[] {
  const current = classId === ctx.openClassId;
  const busy = ctx.aiWorking && AI_BUSY;
  const busyElsewhere = !current && busy;
  return [
    { id: 'open', label: '이 반 열기', primary: true, disabled: current || busy },
    { id: 'new-chat', label: '새 대화', disabled: busyElsewhere },
    { id: 'roster', label: '명단 붙이기…', disabled: busy },
    SEP,
    { id: 'rename', label: '이름 바꾸기', shortcut: 'F2' },
    { id: 'neis', label: '나이스로 내보내기…', disabled: busyElsewhere },
    SEP,
    { id: 'settings', label: '반 설정…', disabled: busyElsewhere },
    SEP,
    { id: 'delete', label: '반 삭제…', disabled: ctx.classCount <= 1 ? ONLY_CLASS : busy },
  ];
}

function threadMenu(ctx: CtxContext): MenuEntry[] {
  return [
    { id: 'open', label: '열기', primary: true },
    { id: 'rename', label: '이름 바꾸기', shortcut: 'F2' },
    ctx.threadPinned ? { id: 'unpin', label: '고정 풀기' } : { id: 'pin', label: '맨 위에 고정' },
    { id: 'save-file', label: '파일로 저장' },
    { id: 'rules', label: '작성 기준…' },
    SEP,
    { id: 'delete', label: '삭제…', disabled: ctx.threadBusy === true && AI_BUSY },
  ];
}

function bubbleMenu(target: { role: 'me' | 'ai'; text: string }, ctx: CtxContext): MenuEntry[] {
  const busy = ctx.conversationBusy === true && AI_BUSY;
  const empty = target.text.trim() === '';
  if (target.role === 'me') {
    return [
      { id: 'copy', label: '복사', primary: true, disabled: empty },
      { id: 'edit-send', label: '고쳐서 다시 보내기', disabled: empty || busy },
      { id: 'reuse', label: '입력창에 다시 넣기', disabled: empty },
      SEP,
      { id: 'delete', label: '대화에서 지우기…', disabled: busy },
    ];
  }
  return [
    { id: 'copy', label: '복사', primary: true },
    { id: 'put', label: '이걸로 넣기', disabled: ctx.putReason ?? false },
    { id: 'again', label: '다시 써 줘', disabled: busy || (ctx.olderAnswer === true && '마지막 답만') },
    { id: 'file', label: '파일로 저장' },
    SEP,
    { id: 'sent', label: 'AI에 보낸 글 보기', disabled: ctx.hasSent ? false : '남긴 기록 없음' },
    { id: 'delete', label: '대화에서 지우기…' },
  ];
}

function sectionMenu(ctx: CtxContext): MenuEntry[] {
  const empty = ctx.sectionText === '';
  return [
    { id: 'edit', label: '편집', primary: true, disabled: ctx.studentBusy },
    { id: 'drafts', label: '초안 기록', disabled: !ctx.draftAnswers },
    { id: 'copy', label: '복사', disabled: empty },
    SEP,
    { id: 'clear', label: '비우기…', disabled: empty || ctx.studentBusy },
  ];
}

export const CLIPBOARD_ONLY = '복사·붙이기 연결';

function aiMenu(ctx: CtxContext): MenuEntry[] {
  const clipboard = ctx.canChat === false && CLIPBOARD_ONLY;
  return [
    { id: 'connect', label: '연결 바꾸기…', primary: true },
    { id: 'reconnect', label: '연결 다시 확인' },
    { id: 'usage', label: '사용량 새로 고침', disabled: clipboard },
    { id: 'model', label: '모델 바꾸기', disabled: clipboard },
  ];
}

function rosterMenu(ctx: CtxContext): MenuEntry[] {
  const busy = ctx.aiWorking && AI_BUSY;
  return [
    { id: 'new-chat', label: '새 대화' },
    { id: 'add', label: '학생 추가', disabled: busy },
    { id: 'roster', label: '명단 붙이기…', disabled: busy },
    SEP,
    { id: 'sort:no', label: '번호 순', radio: true, checked: ctx.rosterOrder === 'no' },
    { id: 'sort:name', label: '이름 순', radio: true, checked: ctx.rosterOrder === 'name' },
  ];
}

const renamableFolder = (key: string) => key.startsWith('class:') || key.startsWith('chat:');

function folderMenu(target: { key: string; open: boolean }): MenuEntry[] {
  return [
    target.open ? { id: 'toggle', label: '접기', primary: true } : { id: 'toggle', label: '펼치기', primary: true },
    { id: 'add-file', label: '파일 넣기…', shortcut: 'Ctrl+O' },
    ...(target.key.startsWith('chat:') ? [{ id: 'open', label: '대화 열기' }] : []),
    SEP,
    ...(renamableFolder(target.key) ? [{ id: 'rename', label: '이름 바꾸기', shortcut: 'F2' }] : []),
  ];
}

export const NO_ORIGINAL = '원본 없음';

// Stopping a running scan, else reading (or confirming a waiting scan), and looking again.
function fileReadMenu(ctx: CtxContext): MenuEntry[] {
  const scan = ctx.fileScan;
  if (scan?.stop) return [{ id: 'scan-stop', label: '살펴보기 멈추기' }];
  return [
    ...(ctx.fileAiRead
      ? [scan?.review ? { id: 'ai-read', label: '확인하고 보내기' } : { id: 'ai-read', ...ctx.fileAiRead }]
      : []),
    ...(scan?.lookAgain ? [{ id: 'look-again', label: '다시 읽기' }] : []),
  ];
}

function fileMenu(ctx: CtxContext): MenuEntry[] {
  const file = ctx.file;
  if (!file) return [];
  const problem = fileProblem(file);
  const versions = Array.isArray(file.versions) ? file.versions.length : 0;
  return [
    ...(problem ? [{ id: 'problem', label: problem, disabled: true }, SEP] : []),
    ...fileOpenMenu(ctx),
    ...fileReadMenu(ctx),
    SEP,
    { id: 'rename', label: '이름 바꾸기', shortcut: 'F2' },
    { id: 'move', label: '옮기기…' },
    { id: 'export', label: 'PC에 저장…', disabled: versions === 0 && NO_ORIGINAL },
    ...restoreChoices(file).map((choice) => ({ id: `restore:${choice.n}`, label: choice.label })),
    file.personal === false
      ? { id: 'personal-yes', label: '개인정보 있음으로 바꾸기' }
      : { id: 'personal-no', label: '개인정보 없음으로 바꾸기' },
    SEP,
    { id: 'remove', label: '목록에서 빼기' },
  ];
}

function filesMenu(ctx: CtxContext): MenuEntry[] {
  return [
    { id: 'add-file', label: '파일 넣기…', shortcut: 'Ctrl+O' },
    SEP,
    { id: 'sort:added', label: '넣은 순', radio: true, checked: ctx.fileSort !== 'name' },
    { id: 'sort:name', label: '이름 순', radio: true, checked: ctx.fileSort === 'name' },
  ];
}

function selectionMenu(target: { editable: boolean; text: string }): MenuEntry[] {
  const nothing = target.text === '';
  return [
    { id: 'cut', label: '잘라내기', shortcut: 'Ctrl+X', disabled: !target.editable || nothing },
    { id: 'copy', label: '복사', shortcut: 'Ctrl+C', disabled: nothing },
    { id: 'paste', label: '붙여넣기', shortcut: 'Ctrl+V', disabled: !target.editable },
    { id: 'select-all', label: '모두 선택', shortcut: 'Ctrl+A' },
    SEP,
    { id: 'ask', label: '선택한 글로 물어보기', disabled: nothing },
  ];
}

export const NO_ORIGINAL_FILE = '원본 없음';

// The items of a shelf file that open it: in the viewer, in the PC's own program, its read text.
function fileOpenMenu(ctx: CtxContext): MenuEntry[] {
  const missing = ctx.fileOriginal === false && NO_ORIGINAL_FILE;
  return [
    { id: 'open', label: '열기', primary: true, disabled: missing },
    { id: 'original', label: '원본 열기', disabled: missing || ctx.fileViewable === false },
    { id: 'text', label: '읽은 글 보기', disabled: ctx.fileText === false },
  ];
}

function allItems(target: CtxTarget, ctx: CtxContext): MenuEntry[] {
  switch (target.kind) {
    case 'student':
      return studentMenu(ctx);
    case 'class':
      return classMenu(target.classId, ctx);
    case 'draft':
    case 'section':
      return sectionMenu(ctx);
    case 'ai':
      return aiMenu(ctx);
    case 'roster':
      return rosterMenu(ctx);
    case 'thread':
      return threadMenu(ctx);
    case 'bubble':
      return bubbleMenu(target, ctx);
    case 'selection':
      return selectionMenu(target);
    case 'folder':
      return folderMenu(target);
    case 'file':
      return fileMenu(ctx);
    case 'files':
      return filesMenu(ctx);
    case 'answer-file':
      return [
        { id: 'docx', label: '워드 파일로 저장', primary: true },
        { id: 'xlsx', label: '엑셀 파일로 저장' },
        { id: 'txt', label: '글 파일로 저장' },
      ];
    case 'chat':
      return [{ id: 'new-chat', label: '새 대화' }];
    case 'empty':
      return [];
  }
}

// Separators only between groups that kept an item.
function tidy(entries: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const entry of entries) {
    if ('separator' in entry && (out.length === 0 || 'separator' in out[out.length - 1]!)) continue;
    out.push(entry);
  }
  while (out.length > 0 && 'separator' in out[out.length - 1]!) out.pop();
  return out;
}

/**
 * The menu of a target. An item whose action is not in the page stays in its place, disabled
 * without a reason (`available` says which are). A menu is left empty (and does not open) when
 * none of its items has an action.
 */
export function contextMenuItems(
  target: CtxTarget,
  ctx: CtxContext,
  available: (target: CtxTarget, id: string) => boolean = () => true,
): MenuEntry[] {
  const entries = allItems(target, ctx).map((entry) => {
    if ('separator' in entry || available(target, entry.id)) return entry;
    const item: MenuItem = { ...entry, disabled: true };
    return item;
  });
  const any = entries.some((entry) => !('separator' in entry) && available(target, entry.id));
  return any ? tidy(entries) : [];
}
