// What one key press in the memo shortcut's capture field does. Pure.
import { checkShortcut, shortcutFromKey, type ShortcutKeyPress } from '../../lib/shortcut';

export type CaptureStep =
  | { kind: 'end' } // Escape: the capture ends, nothing is saved
  | { kind: 'ignore' } // a key without a shortcut text (a modifier alone)
  | { kind: 'refuse'; reason: string } // shown; the capture goes on
  | { kind: 'save'; shortcut: string };

export function captureStep(press: ShortcutKeyPress & { key: string }): CaptureStep {
  if (press.key === 'Escape' && !press.ctrlKey && !press.altKey && !press.shiftKey && !press.metaKey) {
    return { kind: 'end' };
  }
  const shortcut = shortcutFromKey(press);
  if (shortcut === null) return { kind: 'ignore' };
  const reason = checkShortcut(shortcut);
  return reason === null ? { kind: 'save', shortcut } : { kind: 'refuse', reason };
}
