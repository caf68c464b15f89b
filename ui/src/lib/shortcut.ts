// Shortcut texts ("Ctrl+Alt+M"): the text of a key press in the capture field, and the check of
// a typed shortcut before it is saved. Pure functions.

/** The parts of a key press the shortcut text is made of (a KeyboardEvent has them all). */
export interface ShortcutKeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const kNamedCodes: Readonly<Record<string, string>> = {
  Space: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Insert: 'Insert',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Comma: 'Comma',
  Period: 'Period',
  Slash: 'Slash',
  Semicolon: 'Semicolon',
  Quote: 'Quote',
  BracketLeft: 'BracketLeft',
  BracketRight: 'BracketRight',
  Backslash: 'Backslash',
  Minus: 'Minus',
  Equal: 'Equal',
  Backquote: 'Backquote',
};

function keyName(code: string): string | null {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2] ?? null;
  const functionKey = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (functionKey) return code;
  return Object.hasOwn(kNamedCodes, code) ? (kNamedCodes[code] ?? null) : null;
}

/** The shortcut text of a key press, or null for a key without a name (a modifier alone, the
 *  number pad). */
export function shortcutFromKey(press: ShortcutKeyPress): string | null {
  const name = keyName(press.code);
  if (name === null) return null;
  const parts: string[] = [];
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  if (press.metaKey) parts.push('Super');
  parts.push(name);
  return parts.join('+');
}

const kHoldingModifiers = new Set(['ctrl', 'control', 'alt', 'super', 'cmd', 'command']);

/** Null when the shortcut can be used (an empty text means no shortcut), else the reason. */
export function checkShortcut(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const parts = trimmed.split('+').map((part) => part.trim().toLowerCase());
  if (parts.length < 2 || parts.some((part) => part === '')) {
    return `「${trimmed}」은(는) 단축키로 알아볼 수 없어요.`;
  }
  if (parts.slice(0, -1).some((part) => kHoldingModifiers.has(part))) return null;
  return 'Ctrl이나 Alt를 함께 누르는 단축키만 쓸 수 있어요.';
}
