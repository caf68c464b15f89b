// Which texts the search loads before it builds its index: each shelf file whose text the page has
// not read and that has one to read, unless the cache holds it under the same stamp; each
// conversation of the side panel that is not loaded, unless the cache holds it as of its last change.
import type { ChatSummary, MaterialRecord } from '../../bridge/records';
import type { SearchCaches } from './searchIndex';

/** A file changes its stamp with every change of the record and every new version. */
export const fileStamp = (file: MaterialRecord): string =>
  `${typeof file.updatedAt === 'string' ? file.updatedAt : ''}|${Array.isArray(file.versions) ? file.versions.length : 0}`;

export const chatStamp = (chat: ChatSummary): string => chat.updatedAt ?? '';

const hasText = (file: MaterialRecord) => file.status === 'ok' || (file.textLength ?? 0) > 0;

export interface TextLoads {
  files: MaterialRecord[];
  chats: ChatSummary[];
}

export function textLoads(
  files: readonly MaterialRecord[],
  materialTexts: Readonly<Record<string, string>>,
  chats: readonly ChatSummary[],
  conversations: Readonly<Record<string, unknown>>,
  caches: SearchCaches,
  keyOf: (chat: ChatSummary) => string,
): TextLoads {
  const fileIds = new Set<string>();
  const wantedFiles = files.filter((file) => {
    if (fileIds.has(file.id)) return false;
    fileIds.add(file.id);
    if (file.id in materialTexts || !hasText(file)) return false;
    return caches.files.get(file.id)?.stamp !== fileStamp(file);
  });
  const keys = new Set<string>();
  const wantedChats = chats.filter((chat) => {
    const key = keyOf(chat);
    if (keys.has(key)) return false;
    keys.add(key);
    if (key in conversations) return false;
    return caches.chats.get(key)?.stamp !== chatStamp(chat);
  });
  return { files: wantedFiles, chats: wantedChats };
}

/** Runs `work` on every item with at most `limit` of them under way at once. */
export async function inParallel<T>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<void>,
): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const item = items[next++]!;
      await work(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
}
