import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { isItem, nextEnabled, type MenuEntry } from '../frame/menuModel';
import { aiReadItem } from '../pictureReading/readingStates';
import { AI_BUSY } from '../frame';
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

  const ids = (entries: MenuEntry[]) => entries.map((e) => (isItem(e) ? e.id : '—'));
  const letter = {
    id: 'f1',
    name: '가정통신문.docx',
    status: 'ok',
    versions: [
      { n: 1, ext: 'docx' },
      { n: 2, ext: 'docx' },
    ],
  };

  it.each<[string, MaterialRecord, string[], Record<string, boolean | string>]>([
    [
      'a file with two versions',
      letter,
      ['open', 'original', 'text', '—', 'rename', 'move', 'export', 'restore:1', 'personal-no', '—', 'remove'],
      { export: false, 'restore:1': false },
    ],
    [
      'a file without versions, not personal',
      { id: 'f2', name: '예시.txt', status: 'ok', personal: false },
      ['open', 'original', 'text', '—', 'rename', 'move', 'export', 'personal-yes', '—', 'remove'],
      { export: '원본 없음' },
    ],
    [
      'a failed file with four versions',
      { id: 'f3', name: 'a.pdf', status: 'error', note: '깨진 파일', versions: [1, 2, 3, 4].map((n) => ({ n })) },
      [
        'problem',
        '—',
        'open',
        'original',
        'text',
        '—',
        'rename',
        'move',
        'export',
        'restore:3',
        'restore:2',
        'personal-no',
        '—',
        'remove',
      ],
      { problem: true },
    ],
    [
      'a picture waiting for the AI',
      { id: 'f4', name: 'a.png', status: 'needs-ai', personal: true, versions: [{ n: 1 }] },
      ['open', 'original', 'text', 'ai-read', '—', 'rename', 'move', 'export', 'personal-no', '—', 'remove'],
      {},
    ],
  ])('the file menu of %s', (_title, file, order, expected) => {
    const facts = { reading: undefined, readsPictures: true, pictureMessage: '', scanOcr: false };
    const fileAiRead = aiReadItem(file as MaterialRecord, facts, false, AI_BUSY);
    const entries = contextMenuItems({ kind: 'file', fileId: String(file.id) }, { ...base, file, fileAiRead });
    expect(ids(entries)).toEqual(order);
    const items = state(entries);
    for (const [id, disabled] of Object.entries(expected)) expect([id, items[id]]).toEqual([id, disabled]);
  });

  it('labels the problem line and the restore items', () => {
    const failed = { id: 'f', status: 'error', note: '깨진 파일', versions: [1, 2, 3].map((n) => ({ n })) };
    const labels = contextMenuItems({ kind: 'file', fileId: 'f' }, { ...base, file: failed })
      .filter(isItem)
      .map((e) => e.label);
    expect(labels[0]).toBe('깨진 파일');
    expect(labels.filter((l) => l.endsWith('되돌리기'))).toEqual([
      '첫 번째 고친 파일로 되돌리기',
      '원래 파일로 되돌리기',
    ]);
  });

  it.each<[string, CtxTarget, string[], string]>([
    [
      'an open class folder',
      { kind: 'folder', key: 'class:c1', open: true },
      ['toggle', 'add-file', '—', 'rename'],
      '접기',
    ],
    [
      'a closed conversation folder',
      { kind: 'folder', key: 'chat:x', open: false },
      ['toggle', 'add-file', 'open', '—', 'rename'],
      '펼치기',
    ],
    ['the shared folder', { kind: 'folder', key: 'shared', open: false }, ['toggle', 'add-file'], '펼치기'],
    ['the general group', { kind: 'folder', key: 'group:일반 대화', open: true }, ['toggle', 'add-file'], '접기'],
  ])('the folder menu of %s', (_title, target, order, toggle) => {
    const entries = contextMenuItems(target, base);
    expect(ids(entries)).toEqual(order);
    const first = entries[0];
    expect(isItem(first) && first.primary && first.label).toBe(toggle);
  });

  it('checks the shelf order in the files pane menu', () => {
    const entries = contextMenuItems({ kind: 'files' }, { ...base, fileSort: 'name' });
    expect(ids(entries)).toEqual(['add-file', '—', 'sort:added', 'sort:name']);
    expect(entries.filter(isItem).map((e) => e.checked ?? null)).toEqual([null, false, true]);
  });
});
