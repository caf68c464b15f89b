// Which error the memo shortcut control shows: the page's own, newer one, else the one the
// desktop reported when it tried to register the saved shortcut. Pure.

export function shownShortcutError(pageError: string | null, status: unknown): string | null {
  if (pageError !== null) return pageError;
  if (typeof status !== 'object' || status === null) return null;
  const reported = (status as Record<string, unknown>).shortcutError;
  return typeof reported === 'string' && reported !== '' ? reported : null;
}
