// Which object a right click (or the menu key) is about. Objects of the page name themselves with
// data attributes: `data-ctx` gives the kind ("thread", "student", "class", "draft", "bubble", "section",
// "ai", "roster", "chat"), `data-student-id`, `data-class-id` and `data-section` the record it stands for.
import type { CtxTarget } from './menus';

const FIELD_TYPES = new Set(['text', 'search', 'url', 'email', 'tel', 'number', 'password', '']);

/** A text field the selection menu serves; other inputs, selects and editable regions get none. */
function textField(element: Element): HTMLInputElement | HTMLTextAreaElement | null {
  const field = element.closest('input, textarea');
  if (field instanceof HTMLTextAreaElement) return field;
  if (field instanceof HTMLInputElement && FIELD_TYPES.has((field.getAttribute('type') ?? '').toLowerCase()))
    return field;
  return null;
}

function fieldSelection(field: HTMLInputElement | HTMLTextAreaElement): string {
  try {
    const start = field.selectionStart ?? 0;
    const end = field.selectionEnd ?? 0;
    return field.value.slice(Math.min(start, end), Math.max(start, end));
  } catch {
    // Inputs of type number keep no selection.
    return '';
  }
}

// Selected page text that is not blank and whose range holds the element.
function pageSelection(element: Element): string | null {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const text = selection.toString();
  if (text.trim() === '') return null;
  for (let i = 0; i < selection.rangeCount; i++) {
    if (selection.getRangeAt(i).intersectsNode(element)) return text;
  }
  return null;
}

function marked(element: Element, kind: string): HTMLElement | null {
  return element.closest<HTMLElement>(`[data-ctx="${kind}"]`);
}

export function findTarget(element: Element | null): CtxTarget {
  if (!element) return { kind: 'empty' };
  const field = textField(element);
  if (field) return { kind: 'selection', editable: !field.readOnly && !field.disabled, text: fieldSelection(field) };
  if (element.closest('input, select, [contenteditable=""], [contenteditable="true"]')) return { kind: 'empty' };
  const selected = pageSelection(element);
  if (selected !== null) return { kind: 'selection', editable: false, text: selected };

  const thread = marked(element, 'thread');
  if (thread?.dataset.chatId) return { kind: 'thread', chatId: thread.dataset.chatId };
  const cls = marked(element, 'class');
  if (cls?.dataset.classId) return { kind: 'class', classId: cls.dataset.classId };
  const student = marked(element, 'student');
  if (student?.dataset.studentId) return { kind: 'student', studentId: student.dataset.studentId };
  const file = marked(element, 'file');
  if (file?.dataset.fileId) return { kind: 'file', fileId: file.dataset.fileId };
  for (const kind of ['draft', 'section'] as const) {
    const box = marked(element, kind);
    if (box?.dataset.studentId && box.dataset.section)
      return { kind, studentId: box.dataset.studentId, sec: box.dataset.section };
  }
  const bubble = marked(element, 'bubble');
  if (bubble && (bubble.dataset.role === 'me' || bubble.dataset.role === 'ai')) {
    const text = (bubble.innerText ?? bubble.textContent ?? '').trim();
    return {
      kind: 'bubble',
      role: bubble.dataset.role,
      text,
      ...(bubble.dataset.msgId ? { msgId: bubble.dataset.msgId } : {}),
    };
  }
  if (marked(element, 'ai')) return { kind: 'ai' };
  if (marked(element, 'roster')) return { kind: 'roster' };
  if (marked(element, 'chat')) return { kind: 'chat' };
  return { kind: 'empty' };
}

/** Where the menu key opens the menu: beside the focused element, else near the corner. */
export function keyboardPoint(focused: Element | null): { x: number; y: number } {
  if (!focused || focused === document.body || focused === document.documentElement) return { x: 8, y: 8 };
  const rect = focused.getBoundingClientRect();
  return { x: rect.left + Math.min(24, rect.width / 2), y: rect.top + rect.height / 2 };
}
