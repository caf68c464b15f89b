// The page's own small memory in the web view's local storage. Keys:
//   "mrd-wb-place"           JSON {classId, studentId}: the last class and student
// Every read and write is wrapped: a failure, or a value of the wrong type, gives the default.

export const PLACE_KEY = 'mrd-wb-place';

export interface Place {
  classId: string | null;
  studentId: string | null;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function readJson(storage: KeyValueStorage | null, key: string): unknown {
  try {
    const text = storage?.getItem(key);
    return text == null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

function writeText(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Full or refused storage: the page goes on without it.
  }
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function readPlace(storage: KeyValueStorage | null): Place {
  const value = readJson(storage, PLACE_KEY);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { classId: null, studentId: null };
  }
  const record = value as Record<string, unknown>;
  return { classId: textOrNull(record.classId), studentId: textOrNull(record.studentId) };
}

export function writePlace(storage: KeyValueStorage | null, place: Place): void {
  writeText(storage, PLACE_KEY, JSON.stringify(place));
}

//   "mrd-wb-dismissed-asks"  JSON array of "{version id}:{index}": draft questions answered or
//                            dismissed, the last 500
export const DISMISSED_ASKS_KEY = 'mrd-wb-dismissed-asks';
export const DISMISSED_ASKS_KEPT = 500;

export function readDismissedAsks(storage: KeyValueStorage | null): string[] {
  const value = readJson(storage, DISMISSED_ASKS_KEY);
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

export function writeDismissedAsks(storage: KeyValueStorage | null, asks: readonly string[]): string[] {
  const kept = asks.slice(-DISMISSED_ASKS_KEPT);
  writeText(storage, DISMISSED_ASKS_KEY, JSON.stringify(kept));
  return kept;
}
