// Setting a replace back: only the texts that still read what the replace saved go back to what
// they were; the toasts of a replace and of its undo.
import type { ReplaceChange } from './replacePlan';

export interface SavedChange extends ReplaceChange {
  /** The revision the replace's own save answered. */
  savedRev: number | undefined;
}

export const EDITED_SINCE = '그사이 고친 글은 그대로 뒀어요';
export const UNDONE_ALL = '바꾸기 전으로 되돌렸어요';

export function undoSteps(
  changes: readonly SavedChange[],
  currentText: (studentId: string, sec: string) => string | null,
): { restore: SavedChange[]; edited: number } {
  const restore: SavedChange[] = [];
  let edited = 0;
  for (const change of changes) {
    if (currentText(change.studentId, change.sec) === change.after) restore.push(change);
    else edited += 1;
  }
  return { restore, edited };
}

export function undoMessage(restored: number, edited: number, failed: number): string {
  if (edited === 0 && failed === 0) return UNDONE_ALL;
  const reasons = [edited > 0 ? EDITED_SINCE : '', failed > 0 ? `${failed}개 항목은 저장하지 못했어요` : ''].filter(
    (reason) => reason !== '',
  );
  return `${restored}개 항목을 되돌렸어요 (${reasons.join(', ')})`;
}

export function replaceMessage(saved: readonly ReplaceChange[], failed: number): string {
  if (saved.length === 0) return `바꾼 글을 저장하지 못했어요 (${failed}개 항목)`;
  const places = saved.reduce((sum, change) => sum + change.count, 0);
  const students = new Set(saved.map((change) => change.studentId)).size;
  const base = `${places}곳을 바꿨어요 (학생 ${students}명)`;
  return failed > 0 ? `${base} · ${failed}개 항목은 저장하지 못했어요` : base;
}
