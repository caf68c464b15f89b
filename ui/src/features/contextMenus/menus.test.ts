import { describe, expect, it } from 'vitest';
import { isItem, nextEnabled, type MenuEntry } from '../frame/menuModel';
import { ALREADY_IN, contextMenuItems, DRAFT_GONE, ONLY_CLASS, type CtxContext, type CtxTarget } from './menus';

const base: CtxContext = {
  aiWorking: false,
  openClassId: 'c1',
  classCount: 2,
  selectedStudentId: 's1',
  view: 'student',
  rosterOrder: 'no',
  sectionText: '글',
  studentBusy: false,
  draftAnswers: false,
};

const state = (entries: MenuEntry[]) =>
  Object.fromEntries(entries.filter(isItem).map((item) => [item.id, item.disabled ?? false]));

const student: CtxTarget = { kind: 'student', studentId: 's1' };
const section: CtxTarget = { kind: 'section', studentId: 's1', sec: 'behavior' };
const cls = (classId: string): CtxTarget => ({ kind: 'class', classId });
const thread: CtxTarget = { kind: 'thread', chatId: 'x' };
const mine = (text: string): CtxTarget => ({ kind: 'bubble', role: 'me', text });
const answer: CtxTarget = { kind: 'bubble', role: 'ai', text: '답' };
const selection = (editable: boolean, text: string): CtxTarget => ({ kind: 'selection', editable, text });

describe('context menu items', () => {
  it.each<[string, CtxTarget, Partial<CtxContext>, Record<string, boolean | string>]>([
    ['student, idle', student, {}, { open: false, info: false, remove: false }],
    ['student, AI working', student, { aiWorking: true }, { open: false, info: 'AI 작업 중', remove: 'AI 작업 중' }],
    [
      'the open class',
      cls('c1'),
      {},
      { open: true, 'new-chat': false, roster: false, rename: false, settings: false, delete: false },
    ],
    ['the only class', cls('c1'), { classCount: 1 }, { delete: ONLY_CLASS }],
    [
      'another class while AI works',
      cls('c2'),
      { aiWorking: true },
      { open: 'AI 작업 중', 'new-chat': 'AI 작업 중', settings: 'AI 작업 중', delete: 'AI 작업 중' },
    ],
    ['the open class while AI works', cls('c1'), { aiWorking: true }, { 'new-chat': false, settings: false }],
    ['a written section', section, {}, { edit: false, drafts: true, copy: false, clear: false }],
    ['an empty section', section, { sectionText: '' }, { copy: true, clear: true }],
    ['a busy conversation', section, { studentBusy: true }, { edit: true, clear: true, copy: false }],
    ['draft answers', section, { draftAnswers: true }, { drafts: false }],
    [
      'an editable selection',
      selection(true, '글'),
      {},
      { cut: false, copy: false, paste: false, 'select-all': false },
    ],
    ['a read-only selection', selection(false, '글'), {}, { cut: true, copy: false, paste: true }],
    ['an empty field', selection(true, ''), {}, { cut: true, copy: true, paste: false, ask: true }],
    ['a thread, unpinned', thread, {}, { pin: false, delete: false }],
    ['a pinned thread', thread, { threadPinned: true }, { unpin: false }],
    ['a busy thread', thread, { threadBusy: true }, { delete: 'AI 작업 중' }],
    ['a teacher bubble', mine('말'), {}, { copy: false, 'edit-send': false, reuse: false, delete: false }],
    ['an empty teacher bubble', mine(' '), {}, { copy: true, 'edit-send': true, reuse: true }],
    [
      'a teacher bubble while busy',
      mine('말'),
      { conversationBusy: true },
      { 'edit-send': 'AI 작업 중', delete: 'AI 작업 중' },
    ],
    [
      'the AI pill',
      { kind: 'ai' },
      { canChat: true },
      { connect: false, reconnect: false, usage: false, model: false },
    ],
    [
      'the AI pill of the clipboard bridge',
      { kind: 'ai' },
      { canChat: false },
      { connect: false, reconnect: false, usage: '복사·붙이기 연결', model: '복사·붙이기 연결' },
    ],
    ['an answer without a sent text', answer, { putReason: DRAFT_GONE }, { put: DRAFT_GONE, sent: '남긴 기록 없음' }],
    ['an answer whose draft is in', answer, { putReason: ALREADY_IN, hasSent: true }, { put: ALREADY_IN, sent: false }],
    ['an older answer', answer, { olderAnswer: true }, { again: '마지막 답만' }],
    ['the last answer while its conversation works', answer, { conversationBusy: true }, { again: 'AI 작업 중' }],
    ['the last answer', answer, {}, { again: false }],
    ['roster while AI works', { kind: 'roster' }, { aiWorking: true }, { add: 'AI 작업 중', roster: 'AI 작업 중' }],
  ])('%s', (_title, target, ctx, expected) => {
    const items = state(contextMenuItems(target, { ...base, ...ctx }));
    for (const [id, disabled] of Object.entries(expected)) expect([id, items[id]]).toEqual([id, disabled]);
  });

  it('keeps the order, the primary item and the radio group of the roster', () => {
    const roster = contextMenuItems({ kind: 'roster' }, { ...base, rosterOrder: 'name' });
    expect(roster.map((e) => (isItem(e) ? e.id : '—'))).toEqual([
      'new-chat',
      'add',
      'roster',
      '—',
      'sort:no',
      'sort:name',
    ]);
    expect(
      roster
        .filter(isItem)
        .filter((e) => e.radio)
        .map((e) => [e.id, e.checked]),
    ).toEqual([
      ['sort:no', false],
      ['sort:name', true],
    ]);
    const first = contextMenuItems(student, base)[0];
    expect(isItem(first) && first.primary && first.label).toBe('대화 열기');
  });

  it('leaves items without an action in place, disabled, and opens no menu without any', () => {
    const only = new Set(['open', 'record', 'info', 'remove']);
    const items = contextMenuItems(student, base, (_t, id) => only.has(id));
    expect(state(items)).toMatchObject({ open: false, 'new-chat': true, find: true, record: false });
    // Down from the first item skips the two unavailable ones.
    expect(nextEnabled(items, 0, 1)).toBe(3);
    expect(contextMenuItems({ kind: 'chat' }, base, () => false)).toEqual([]);
    expect(contextMenuItems({ kind: 'empty' }, base)).toEqual([]);
  });

  it('highlights nothing in a menu whose items are all disabled', () => {
    const items = contextMenuItems(
      { kind: 'section', studentId: 's1', sec: 'behavior' },
      {
        ...base,
        sectionText: '',
        studentBusy: true,
      },
    );
    expect(nextEnabled(items, -1, 1)).toBe(-1);
    expect(nextEnabled(items, -1, -1)).toBe(-1);
  });
});
