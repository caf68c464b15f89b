// Which error the memo shortcut control shows: the page's own, newer one, else the one the
// desktop reported when it tried to register the saved shortcut. Pure.

// `status` is desktop_status's answer, or whatever stands in for it while it was not read.
export function shownShortcutError(pageError: string | null, status: unknown): string | null {
  if (pageError !== null) return pageError;
  if (typeof status !== 'object' || status === null || !('shortcutError' in status)) return null;
  const reported = status.shortcutError;
  return typeof reported === 'string' && reported !== '' ? reported : null;
}
