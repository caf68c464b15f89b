// The composer's attachment cards: one per attached file id, named by the stored file of that
// id ("지운 파일" when it is gone) with its state: "못 읽음" and the file's note for a file that
// could not be read, else its page count when it has pages; a file still being added shows its
// name with "읽는 중". Pure.
import type { MaterialRecord } from '../../bridge/records';

export const GONE_FILE = '지운 파일';

export interface AttachmentCard {
  id: string;
  name: string;
  gone: boolean;
  status: string;
}

function statusOf(file: MaterialRecord): string {
  if (file.status === 'error') {
    const note = typeof file.note === 'string' ? file.note.trim() : '';
    return note ? `못 읽음 · ${note}` : '못 읽음';
  }
  return typeof file.pages === 'number' && file.pages > 0 ? `${file.pages}쪽` : '';
}

export function attachmentCards(
  ids: readonly string[],
  files: readonly MaterialRecord[],
  reading: readonly { localId: string; name: string }[] = [],
): AttachmentCard[] {
  return ids.map((id) => {
    const adding = reading.find((r) => r.localId === id);
    if (adding) return { id, name: adding.name, gone: false, status: '읽는 중' };
    const file = files.find((f) => f.id === id && !f.deletedAt);
    if (!file) return { id, name: GONE_FILE, gone: true, status: '' };
    return { id, name: file.name?.trim() || GONE_FILE, gone: false, status: statusOf(file) };
  });
}

// Whether a file chip of a sent message reads "지운 파일": only once the stored files are known, and
// never for a file still being added (its local id stands until the send has its material id).
export function chipIsGone(id: string, files: readonly MaterialRecord[], filesLoaded: boolean): boolean {
  if (!filesLoaded || id.startsWith('local:')) return false;
  return !files.some((f) => f.id === id && !f.deletedAt);
}
