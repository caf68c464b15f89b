import { describe, expect, it } from 'vitest';
import { shownShortcutError } from './memoShortcutError';

describe('the memo shortcut control error line', () => {
  const failed = { shortcutError: '단축키 Ctrl+Alt+K를 쓸 수 없어요: 다른 프로그램이 쓰고 있어요.' };
  it.each([
    ['the desktop status error when the page has none', null, failed, failed.shortcutError],
    ['the page error over the desktop status', '저장하지 못했어요.', failed, '저장하지 못했어요.'],
    ['nothing for a status without an error', null, { memoShown: false }, null],
    ['nothing for an empty error or no status', null, { shortcutError: '' }, null],
    ['nothing without a status', null, null, null],
  ])('shows %s', (_title, page, status, shown) => {
    expect(shownShortcutError(page, status)).toBe(shown);
  });
});
