import { describe, expect, it } from 'vitest';

import { checkShortcut, shortcutFromKey, type ShortcutKeyPress } from './shortcut';

function press(code: string, held: string = ''): ShortcutKeyPress {
  return {
    code,
    ctrlKey: held.includes('c'),
    altKey: held.includes('a'),
    shiftKey: held.includes('s'),
    metaKey: held.includes('m'),
  };
}

describe('shortcutFromKey', () => {
  it.each<[ShortcutKeyPress, string | null]>([
    [press('KeyM', 'ca'), 'Ctrl+Alt+M'],
    [press('KeyA', 'msac'), 'Ctrl+Alt+Shift+Super+A'],
    [press('Digit0', 'c'), 'Ctrl+0'],
    [press('F12', 'a'), 'Alt+F12'],
    [press('F24'), 'F24'],
    [press('ArrowUp', 'c'), 'Ctrl+Up'],
    [press('Backquote', 'ca'), 'Ctrl+Alt+Backquote'],
    [press('Space', 'c'), 'Ctrl+Space'],
    [press('F25', 'c'), null],
    [press('ControlLeft', 'c'), null],
    [press('Numpad1', 'c'), null],
    [press('IntlBackslash', 'c'), null],
    [press('toString', 'c'), null],
    [press('Keya', 'c'), null],
  ])('%j → %s', (key, text) => {
    expect(shortcutFromKey(key)).toBe(text);
  });
});

describe('checkShortcut', () => {
  const unrecognised = (text: string) => `「${text}」은(는) 단축키로 알아볼 수 없어요.`;
  const needsModifier = 'Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요.';

  it.each<[string, string | null]>([
    ['', null],
    ['   ', null],
    ['Ctrl+Alt+M', null],
    [' control + shift + K ', null],
    ['Cmd+K', null],
    ['Super+Space', null],
    ['Shift+A', needsModifier],
    ['Shift+Ctrl', needsModifier],
    ['Ctrl+', unrecognised('Ctrl+')],
    [' M ', unrecognised('M')],
    ['Ctrl++M', unrecognised('Ctrl++M')],
  ])('%j', (text, reason) => {
    expect(checkShortcut(text)).toBe(reason);
  });
});
