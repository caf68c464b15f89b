import { describe, expect, it } from 'vitest';
import { keyCommand, keysList } from './keyMap';

const press = (key: string, mods: string = '', code = '') => ({
  key,
  code: code || (key.length === 1 && /[a-z]/i.test(key) ? `Key${key.toUpperCase()}` : key),
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('m'),
});

describe('keyCommand', () => {
  const cases: Array<[string, ReturnType<typeof press>, string | null]> = [
    ['Ctrl+= zooms in', press('=', 'c'), 'zoom-in'],
    ['Ctrl+Shift++ zooms in', press('+', 'cs'), 'zoom-in'],
    ['keypad plus', press('+', 'c', 'NumpadAdd'), 'zoom-in'],
    ['Ctrl+- zooms out', press('-', 'c'), 'zoom-out'],
    ['Ctrl+0 resets', press('0', 'c', 'Digit0'), 'zoom-reset'],
    ['Ctrl+Shift+0 is not mapped', press(')', 'cs', 'Digit0'), null],
    ['Ctrl+, opens the settings', press(',', 'c', 'Comma'), 'settings'],
    ['Ctrl+P prints', press('p', 'c'), 'print'],
    ['Ctrl+N by the physical key on a Korean layout', press('ㅜ', 'c', 'KeyN'), 'new-chat'],
    ['Ctrl+Shift+P is not mapped', press('P', 'cs'), null],
    ['Ctrl+Alt+P is not mapped', press('p', 'ca'), null],
    ['Alt+Down is the next student', press('ArrowDown', 'a'), 'next'],
    ['Alt+Up the previous one', press('ArrowUp', 'a'), 'prev'],
    ['Alt+F4 quits', press('F4', 'a'), 'quit'],
    ['F11 switches full screen', press('F11'), 'fullscreen'],
    ['F1 opens the guide', press('F1'), 'guide'],
    ['Shift+F11 is not mapped', press('F11', 's'), null],
    ['nothing with the Meta key', press('p', 'cm'), null],
  ];
  it.each(cases)('%s', (_name, key, command) => {
    expect(keyCommand(key)).toBe(command);
  });

  it('lists the memo shortcut only when one is set', () => {
    expect(keysList('Ctrl+Alt+M')).toHaveLength(17);
    expect(keysList('Ctrl+Alt+M')[13]).toEqual(['Ctrl+Alt+M', '3초 메모 (다른 프로그램을 쓰는 중에도)']);
    expect(keysList('')).toHaveLength(16);
  });
});
