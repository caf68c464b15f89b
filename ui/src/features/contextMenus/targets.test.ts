// What a right click is about when marks nest: the innermost object of the checked order wins.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { findTarget } from './targets';

// A stand-in of a page element: its tag, attributes and parent, with `closest` over the few
// selector forms findTarget uses (a tag name, `[data-ctx="…"]`, `[contenteditable…]`).
class Mark {
  textContent: string;
  constructor(
    readonly tag: string,
    readonly attrs: Record<string, string> = {},
    readonly parent: Mark | null = null,
    text = '',
  ) {
    this.textContent = text;
  }
  get dataset(): Record<string, string> {
    const data: Record<string, string> = {};
    for (const [name, value] of Object.entries(this.attrs)) {
      if (name.startsWith('data-'))
        data[name.slice(5).replace(/-([a-z])/gu, (_, letter: string) => letter.toUpperCase())] = value;
    }
    return data;
  }
  getAttribute(name: string): string | null {
    return this.attrs[name] ?? null;
  }
  matches(selector: string): boolean {
    return selector.split(',').some((part) => {
      const one = part.trim();
      const attr = /^\[([a-z-]+)(?:="(.*)")?\]$/u.exec(one);
      if (!attr) return one === this.tag;
      const [, name = '', value] = attr;
      return name in this.attrs && (value === undefined || this.attrs[name] === value);
    });
  }
  closest(selector: string): Mark | null {
    return this.matches(selector) ? this : (this.parent?.closest(selector) ?? null);
  }
}

const ctx = (kind: string, more: Record<string, string> = {}) => ({ 'data-ctx': kind, ...more });

beforeAll(() => {
  vi.stubGlobal('HTMLInputElement', class {});
  vi.stubGlobal('HTMLTextAreaElement', class {});
  vi.stubGlobal('window', { getSelection: () => null });
});
afterAll(() => {
  vi.unstubAllGlobals();
});

describe('findTarget over nested marks', () => {
  const pane = new Mark('div', ctx('files'));
  const folder = new Mark('li', { 'data-drop-folder': 'chat:K1' }, pane);
  const head = new Mark('button', ctx('folder', { 'data-folder-key': 'class:C1', 'data-open': 'true' }), pane);
  const row = new Mark('div', ctx('file', { 'data-file-id': 'F1' }), folder);
  const chat = new Mark('div', ctx('chat'));
  const bubble = new Mark('div', ctx('bubble', { 'data-role': 'ai', 'data-msg-id': 'M1' }), chat, '답');
  const footer = new Mark('button', ctx('answer-file', { 'data-msg-id': 'M1' }), chat);
  const inBubble = new Mark('button', ctx('answer-file', { 'data-msg-id': 'M2' }), bubble);

  it.each([
    ['a row inside a conversation folder of the files pane', new Mark('span', {}, row), { kind: 'file', fileId: 'F1' }],
    ['the class folder head', new Mark('span', {}, head), { kind: 'folder', key: 'class:C1', open: true }],
    ['the files pane around the folders', folder, { kind: 'files' }],
    ['the answer footer button in the chat area', footer, { kind: 'answer-file', msgId: 'M1' }],
    ['a file button inside an answer bubble', inBubble, { kind: 'answer-file', msgId: 'M2' }],
    ['the bubble itself', bubble, { kind: 'bubble', role: 'ai', text: '답', msgId: 'M1' }],
    ['the chat area', chat, { kind: 'chat' }],
  ])('%s', (_, element, target) => {
    expect(findTarget(element as unknown as Element)).toEqual(target);
  });
});
