// The page's own small memory in the web view's local storage. Keys:
//   "mrd-wb-place"           JSON {classId, studentId}: the last class and student
//   "mrd-wb-dismissed-asks"  JSON array of "<version id>:<question index>", the last 500
// Every read and write is wrapped: a failure, or a value of the wrong type, gives the default.
import type { Place } from '../bridge/records';

export const PLACE_KEY = 'mrd-wb-place';
export const DISMISSED_ASKS_KEY = 'mrd-wb-dismissed-asks';
const DISMISSED_LIMIT = 500;

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function pageStorage(): KeyValueStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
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

const textOrNull = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;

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

export function readDismissedAsks(storage: KeyValueStorage | null): string[] {
  const value = readJson(storage, DISMISSED_ASKS_KEY);
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is string => typeof entry === 'string');
}

export function writeDismissedAsks(storage: KeyValueStorage | null, asks: readonly string[]): void {
  writeText(storage, DISMISSED_ASKS_KEY, JSON.stringify(asks.slice(-DISMISSED_LIMIT)));
}
