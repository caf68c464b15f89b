// The Edit menu's commands: they act on the text field that has the focus, else on the last one
// that had it while it is still in the page; `copy` without one copies the page's selection.
// A text field is a text area, an input of a text type (neither read-only nor disabled), or an
// editable element.

const TEXT_TYPES = new Set(['text', 'search', 'url', 'email', 'tel', 'number', '']);

export type TextField = HTMLInputElement | HTMLTextAreaElement | HTMLElement;

export function isTextField(element: Element | null): element is TextField {
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) {
    const type = (element.getAttribute('type') ?? '').toLowerCase();
    return TEXT_TYPES.has(type) && !element.readOnly && !element.disabled;
  }
  return element instanceof HTMLElement && element.isContentEditable;
}

let lastField: TextField | null = null;

/** Remembers the last text field that took the focus (installed once by the frame). */
export function trackTextFields(): () => void {
  const onFocus = (event: FocusEvent) => {
    if (event.target instanceof Element && isTextField(event.target)) lastField = event.target;
  };
  document.addEventListener('focusin', onFocus);
  return () => document.removeEventListener('focusin', onFocus);
}

/** The field the edit commands act on, or null. */
export function editTarget(): TextField | null {
  const active = document.activeElement;
  if (active && isTextField(active)) return active;
  return lastField && lastField.isConnected && isTextField(lastField) ? lastField : null;
}

export function hasSelectedText(field: TextField | null): boolean {
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
    try {
      return (field.selectionStart ?? 0) !== (field.selectionEnd ?? 0);
    } catch {
      return false;
    }
  }
  return (window.getSelection()?.toString() ?? '') !== '';
}

const BROWSER_COMMANDS: Readonly<Record<string, string>> = {
  undo: 'undo',
  redo: 'redo',
  cut: 'cut',
  copy: 'copy',
  'select-all': 'selectAll',
};

/** Runs an edit command; `notify` shows the notice of a refused clipboard. */
export async function runEdit(id: string, notify: (text: string) => void): Promise<void> {
  const field = editTarget();
  if (field && document.activeElement !== field) field.focus();
  if (id === 'paste') {
    if (!field) return;
    let text: string;
    try {
      text = await navigator.clipboard.readText();
    } catch {
      notify('Ctrl+V로 붙여 넣어 주세요.');
      return;
    }
    field.focus();
    // Inserted as typing would be, so the field's own input handling sees it.
    document.execCommand('insertText', false, text);
    return;
  }
  const command = BROWSER_COMMANDS[id];
  if (command) document.execCommand(command);
}
