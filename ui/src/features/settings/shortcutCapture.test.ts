import { describe, expect, it } from 'vitest';
import { captureStep } from './shortcutCapture';

const press = (key: string, code: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean } = {}) => ({
  key,
  code,
  ctrlKey: mods.ctrl === true,
  altKey: mods.alt === true,
  shiftKey: mods.shift === true,
  metaKey: false,
});

describe('a key press in the capture field', () => {
  it.each([
    ['Escape ends the capture', press('Escape', 'Escape'), { kind: 'end' }],
    ['Control alone is ignored', press('Control', 'ControlLeft', { ctrl: true }), { kind: 'ignore' }],
    ['Alt alone is ignored', press('Alt', 'AltLeft', { alt: true }), { kind: 'ignore' }],
    [
      'Shift+M is refused with the reason',
      press('M', 'KeyM', { shift: true }),
      { kind: 'refuse', reason: 'Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요.' },
    ],
    ['Ctrl+Alt+K is saved', press('k', 'KeyK', { ctrl: true, alt: true }), { kind: 'save', shortcut: 'Ctrl+Alt+K' }],
    ['Ctrl+Escape is a shortcut, not the end', press('Escape', 'Escape', { ctrl: true }), { kind: 'ignore' }],
  ])('%s', (_title, given, step) => {
    expect(captureStep(given)).toEqual(step);
  });
});
