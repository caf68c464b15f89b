// What the items of the right-click menus do, by target kind and item id, and the menu of a
// target as the page stands right now. An item without an entry here is not in the page yet.
import { getPageStore, type PageState } from '../../store';
import { selectOpenClass } from '../classes';
import { draftKey } from '../drafts';
import { numberDrafts } from '../drafts';
import type { MenuEntry } from '../frame';
import { AI_BUSY, openMenuItem } from '../frame';
import { canChat, defaultProviderOf } from '../connection';
import { fillComposer } from '../composer';
import { keyOf } from '../conversations';
import { shownTitle } from '../conversations';
import { viewerKindOf } from '../viewer';
import { aiReadItem } from '../pictureReading';
import { lookAgain, openScanReview, scanJobOf, scanMenu, scanWaiting, stopScan } from '../scans';
import { ALREADY_IN, contextMenuItems, DRAFT_GONE, PUT_ONLY_DRAFTS, type CtxContext, type CtxTarget } from './menus';

// `arg`: what follows the item's first ":" for items of a family ("restore:2").
type Action = (target: CtxTarget, arg?: string) => void | Promise<void>;
const state = () => getPageStore().getState();

// The text field a selection menu was opened on; its actions work on it.
let menuField: HTMLInputElement | HTMLTextAreaElement | null = null;
let fieldRange: [number, number] = [0, 0];

export function rememberField(field: HTMLInputElement | HTMLTextAreaElement | null): void {
  menuField = field;
  fieldRange = [0, 0];
  if (!field) return;
  try {
    fieldRange = [field.selectionStart ?? 0, field.selectionEnd ?? 0];
  } catch {
    // Inputs of type number keep no selection.
  }
}

function restoreField(): HTMLInputElement | HTMLTextAreaElement | null {
  const field = menuField;
  if (!field || !field.isConnected) return null;
  field.focus();
  try {
    field.setSelectionRange(fieldRange[0], fieldRange[1]);
  } catch {
    // as above
  }
  return field;
}

const studentOf = (target: CtxTarget) => ('studentId' in target ? target.studentId : '');
const classOf = (target: CtxTarget) => (target.kind === 'class' ? target.classId : '');
const sectionOf = (target: CtxTarget) => ('sec' in target ? target.sec : '');

/** Opens the class first when it is not open; false when that did not happen. */
async function switchTo(classId: string): Promise<boolean> {
  if (state().classId !== classId) await state().openClass(classId);
  return state().classId === classId;
}

const inClass =
  (run: () => void): Action =>
  async (target) => {
    if (await switchTo(classOf(target))) run();
  };

function editSection(target: CtxTarget): void {
  const sec = sectionOf(target);
  state().openRecordSection(sec);
  requestAnimationFrame(() => {
    document.querySelector<HTMLTextAreaElement>(`.record-section[data-section="${CSS.escape(sec)}"] textarea`)?.focus();
  });
}

function newestDraft(target: CtxTarget): void {
  const studentId = studentOf(target);
  const sec = sectionOf(target);
  const numbers = numberDrafts(state().draftOf(studentId, sec));
  if (numbers.list.length > 0) state().jumpToDraft(studentId, sec, numbers.list.length);
}

async function copySelection(target: CtxTarget): Promise<void> {
  if (target.kind === 'selection') await state().copyWithNotice(target.text, '복사했어요.');
}

async function cutSelection(target: CtxTarget): Promise<void> {
  if (target.kind !== 'selection') return;
  // The text leaves the field only once it is on the clipboard.
  if (!(await state().putOnClipboard(target.text))) {
    state().openSheet('copy', { copyText: target.text });
    return;
  }
  if (restoreField()) document.execCommand('delete');
  state().notify('잘라냈어요.');
}

async function pasteIntoField(): Promise<void> {
  let text: string;
  try {
    text = await navigator.clipboard.readText();
  } catch {
    state().notifyError('Ctrl+V로 붙여 넣어 주세요.');
    return;
  }
  // Inserted as typing would be, so the field's own input handling sees it.
  if (restoreField()) document.execCommand('insertText', false, text);
}

function selectAll(): void {
  const field = menuField && menuField.isConnected ? menuField : null;
  if (field) {
    field.focus();
    field.select();
    return;
  }
  window.getSelection()?.selectAllChildren(document.body);
}

const chatOf = (target: CtxTarget) =>
  target.kind === 'thread' ? state().chats.find((chat) => chat.id === target.chatId) : undefined;
const bubbleOf = (target: CtxTarget) => (target.kind === 'bubble' ? target : null);
// The answer's own text, by the message id of a bubble or a footer button; null when gone.
function answerSay(target: CtxTarget): string | null {
  const msgId = target.kind === 'bubble' || target.kind === 'answer-file' ? target.msgId : undefined;
  const key = state().shownKey();
  if (!msgId || !key) return null;
  const say = state().conversations[key]?.messages.find((m) => m.id === msgId)?.say;
  return typeof say === 'string' ? say : null;
}
const fileIdOf = (target: CtxTarget) => (target.kind === 'file' ? target.fileId : '');
const folderChat = (target: CtxTarget) =>
  target.kind === 'folder' && target.key.startsWith('chat:')
    ? state().chats.find((chat) => chat.id === target.key.slice(5))
    : undefined;

function messageOf(target: CtxTarget) {
  const bubble = bubbleOf(target);
  const key = state().shownKey();
  if (!bubble?.msgId || !key) return null;
  const messages = state().conversations[key]?.messages ?? [];
  const index = messages.findIndex((m) => m.id === bubble.msgId);
  return index < 0 ? null : { key, messages, index, message: messages[index]! };
}

// The draft message that an AI answer wrote: the next draft message before the next teacher one.
function draftNextTo(target: CtxTarget) {
  const found = messageOf(target);
  if (!found) return null;
  for (const message of found.messages.slice(found.index + 1)) {
    if (message.role === 'me') return null;
    if (message.role === 'draft') return message;
  }
  return null;
}

function putTarget(target: CtxTarget) {
  const s = state();
  const draft = draftNextTo(target);
  const studentId = s.view === 'student' ? s.selectedStudentId : null;
  if (!draft || !studentId) return { reason: PUT_ONLY_DRAFTS } as const;
  const sectionKey = String(draft.sectionKey ?? '');
  const numbers = numberDrafts(s.draftOf(studentId, sectionKey));
  const n = numbers.byVersion[String(draft.versionId)];
  if (n === undefined) return { reason: DRAFT_GONE } as const;
  if (numbers.inUse === n && !numbers.edited) return { reason: ALREADY_IN } as const;
  return { reason: null, studentId, sectionKey, versionId: String(draft.versionId), n } as const;
}

function appendToComposer(text: string) {
  const now = state().composer;
  fillComposer(now.trim() === '' ? text : `${now}\n${text}`);
}

function selectInComposer(text: string) {
  state().setComposer(text);
  requestAnimationFrame(() => {
    const field = document.querySelector<HTMLTextAreaElement>('.composer-field');
    field?.focus();
    field?.select();
  });
}

const ACTIONS: Readonly<Record<string, Action>> = {
  'thread:open': (t) => {
    const chat = chatOf(t);
    if (chat) return state().openThread(chat);
  },
  'thread:rename': (t) => state().startThreadRename(chatOf(t)?.id ?? null),
  'thread:pin': (t) => state().pinThread(chatOf(t)?.id ?? '', true),
  'thread:unpin': (t) => state().pinThread(chatOf(t)?.id ?? '', false),
  'thread:rules': (t) => {
    const chat = chatOf(t);
    if (chat?.target) return state().openRules(chat.target, shownTitle(chat, state().studentName));
  },
  'thread:delete': (t) => state().askDeleteThread(chatOf(t)?.id ?? ''),
  'bubble:copy': (t) => state().copyWithNotice(bubbleOf(t)?.text ?? '', '복사했어요.'),
  'bubble:edit-send': (t) => selectInComposer(bubbleOf(t)?.text ?? ''),
  'bubble:reuse': (t) => appendToComposer(bubbleOf(t)?.text ?? ''),
  'bubble:put': (t) => {
    const put = putTarget(t);
    if (put.reason === null) return state().useDraftVersion(put.studentId, put.sectionKey, put.versionId, put.n);
  },
  'bubble:again': () => state().sendText('다시 써 줘'),
  'bubble:sent': (t) => {
    const sent = messageOf(t)?.message.sent;
    if (typeof sent === 'string') state().showSent(sent);
  },
  'bubble:delete': (t) => {
    const found = messageOf(t);
    if (found) state().askCutExchange(found.key, found.message.id);
  },
  'chat:new-chat': () => state().newThread('general'),
  'roster:new-chat': () => state().newThread('general'),
  'student:new-chat': (t) => state().newThread('student', studentOf(t)),
  'class:new-chat': inClass(() => void state().newThread('room')),
  'selection:ask': (t) => {
    if (t.kind === 'selection') appendToComposer(`「${t.text}」 `);
  },
  'student:open': (t) => state().selectStudent(studentOf(t)),
  'student:find': (t) => state().openSearch(state().studentName(studentOf(t)) ?? ''),
  'student:record': async (t) => {
    await state().selectStudent(studentOf(t));
    state().chooseRightTab('record');
    state().hidePanel(false);
  },
  'student:info': (t) => state().openStudentInfo(studentOf(t)),
  'student:remove': (t) => state().startRosterEdit({ mode: 'remove', studentId: studentOf(t) }),
  'class:open': (t) => state().openClass(classOf(t)),
  'class:roster': inClass(() => state().openSheet('settings', { settingsFocus: 'roster' })),
  'class:rename': (t) => state().startClassRename(classOf(t)),
  'class:neis': inClass(() => void state().openNeisFill()),
  'class:settings': inClass(() => state().openSheet('class')),
  'class:delete': inClass(() => state().openSheet('class', { settingsFocus: 'delete' })),
  'ai:connect': () => state().openOnboarding({ step: 'ai', reconnect: true }),
  'ai:reconnect': () => state().recheckConnection(),
  'ai:usage': () => state().refreshUsage(),
  // The composer's own model menu takes this over once it is there.
  'ai:model': () => openMenuItem('T', 'model'),
  'roster:add': () => state().startRosterEdit({ mode: 'add' }),
  'roster:roster': () => state().openSheet('settings', { settingsFocus: 'roster' }),
  'roster:sort:no': () => state().setRosterOrder('no'),
  'roster:sort:name': () => state().setRosterOrder('name'),
  'section:edit': editSection,
  'section:drafts': newestDraft,
  'section:copy': (t) => state().copyToNeis(studentOf(t), sectionOf(t)),
  'section:clear': (t) => state().askClearSection(studentOf(t), sectionOf(t)),
  'selection:cut': cutSelection,
  'selection:copy': copySelection,
  'selection:paste': pasteIntoField,
  'selection:select-all': selectAll,
  'folder:toggle': (t) => {
    if (t.kind === 'folder') state().flipFolder(t.key, t.open);
  },
  'folder:add-file': () => state().pickFiles(false),
  'folder:open': (t) => {
    const chat = folderChat(t);
    if (chat) return state().openThread(chat);
  },
  'folder:rename': (t) => {
    if (t.kind === 'folder') state().startRename({ kind: 'folder', id: t.key });
  },
  'file:rename': (t) => state().startRename({ kind: 'file', id: fileIdOf(t) }),
  'file:move': (t) => state().chooseMoveFile(fileIdOf(t)),
  'file:export': (t) => state().exportFile(fileIdOf(t)),
  'file:restore': (t, n) => state().restoreVersion(fileIdOf(t), Number(n)),
  'file:personal-yes': (t) => state().setPersonal(fileIdOf(t), true),
  'file:personal-no': (t) => state().setPersonal(fileIdOf(t), false),
  'file:remove': (t) => state().removeFile(fileIdOf(t)),
  'file:ai-read': (t) => {
    const file = state().files.find((f) => f.id === fileIdOf(t));
    if (file && scanWaiting(file, scanJobOf(file.id))) return void openScanReview(file.id);
    return state().readWithAi(fileIdOf(t));
  },
  'file:scan-stop': (t) => stopScan(fileIdOf(t)),
  'file:look-again': (t) => lookAgain(fileIdOf(t)),
  'files:add-file': () => state().pickFiles(false),
  'thread:save-file': (t) => state().saveConversationAsFile(chatOf(t)?.id ?? ''),
  'bubble:file': (t) => state().saveAnswerAsFile(answerSay(t) ?? bubbleOf(t)?.text ?? '', 'docx'),
  'answer-file:docx': (t) => state().saveAnswerAsFile(answerSay(t) ?? '', 'docx'),
  'answer-file:xlsx': (t) => state().saveAnswerAsFile(answerSay(t) ?? '', 'xlsx'),
  'answer-file:txt': (t) => state().saveAnswerAsFile(answerSay(t) ?? '', 'txt'),
  'files:sort:added': () => {
    if (state().fileSort !== 'added') state().toggleFileSort();
  },
  'files:sort:name': () => {
    if (state().fileSort !== 'name') state().toggleFileSort();
  },
  'file:open': (t) => (t.kind === 'file' ? state().openInViewer(t.fileId) : undefined),
  'file:original': (t) => (t.kind === 'file' ? state().openWithSystem(t.fileId) : undefined),
  'file:text': (t) => (t.kind === 'file' ? state().openReadText(t.fileId) : undefined),
};

// Draft boxes and record sections share their menu.
const actionKey = (target: CtxTarget, id: string) => `${target.kind === 'draft' ? 'section' : target.kind}:${id}`;

// The items of a family share one action that takes the rest of the id.
const FAMILIES = new Set(['file:restore']);
function actionOf(target: CtxTarget, id: string): { action: Action; arg?: string } | undefined {
  const key = actionKey(target, id);
  if (Object.hasOwn(ACTIONS, key)) return { action: ACTIONS[key]! };
  const colon = id.indexOf(':');
  const family = colon > 0 ? actionKey(target, id.slice(0, colon)) : '';
  if (FAMILIES.has(family)) return { action: ACTIONS[family]!, arg: id.slice(colon + 1) };
  return undefined;
}

export const hasContextAction = (target: CtxTarget, id: string) => actionOf(target, id) !== undefined;

export function runContextItem(target: CtxTarget, id: string): void {
  const found = actionOf(target, id);
  if (found) void found.action(target, found.arg);
}

// What the file menu needs to know of its file.
function fileFacts(s: PageState, target: CtxTarget): Partial<CtxContext> {
  if (target.kind !== 'file') return {};
  const file = s.files.find((f) => f.id === target.fileId);
  if (!file) return {};
  return {
    fileOriginal: Array.isArray(file.versions) && file.versions.length > 0,
    fileViewable: viewerKindOf(file) !== null,
    fileText: (file.textLength ?? 0) > 0 || (s.materialTexts[file.id] ?? '') !== '',
    fileAiRead: aiReadItem(file, s.readingFacts(file.id), s.isAiWorking(), AI_BUSY),
    fileScan: scanMenu(file, scanJobOf(file.id)),
  };
}

function contextOf(s: PageState, target: CtxTarget): CtxContext {
  const studentId = studentOf(target);
  const sec = sectionOf(target);
  const chatKey = studentId ? s.studentChats[studentId] : undefined;
  const messages = chatKey ? (s.conversations[chatKey]?.messages ?? []) : [];
  const current = s.drafts[draftKey(studentId, sec)]?.current;
  const chat = target.kind === 'thread' ? s.chats.find((c) => c.id === target.chatId) : undefined;
  const shown = s.shownKey();
  const found = target.kind === 'bubble' ? messageOf(target) : null;
  return {
    threadPinned: chat?.pinned === true,
    threadBusy: chat?.target ? s.busy[keyOf(chat.target)] !== undefined : false,
    conversationBusy: shown !== null && s.busy[shown] !== undefined,
    hasSent: typeof found?.message.sent === 'string' && found.message.sent !== '',
    olderAnswer: found !== null && found.messages.slice(found.index + 1).some((m) => m.role === 'ai'),
    putReason: target.kind === 'bubble' && target.role === 'ai' ? putTarget(target).reason : null,
    ...fileFacts(s, target),
    aiWorking: s.isAiWorking(),
    canChat: canChat(defaultProviderOf(s.settings) || 'claude-cli'),
    openClassId: selectOpenClass(s)?.id ?? null,
    classCount: s.classes.length,
    selectedStudentId: s.selectedStudentId,
    view: s.view,
    rosterOrder: s.rosterOrder,
    sectionText: typeof current === 'string' ? current : '',
    studentBusy: chatKey !== undefined && s.busy[chatKey] !== undefined,
    file: target.kind === 'file' ? (s.files.find((f) => f.id === target.fileId) ?? null) : null,
    fileSort: s.fileSort,
    draftAnswers:
      s.view === 'student' &&
      s.selectedStudentId === studentId &&
      messages.some((m) => m.role === 'draft' && m.sectionKey === sec),
  };
}

export function currentContextItems(target: CtxTarget): MenuEntry[] {
  return contextMenuItems(target, contextOf(state(), target), hasContextAction);
}
