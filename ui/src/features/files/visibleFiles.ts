// The files a view of the page sees: the shared files, the open conversation's folder and, outside
// general conversations, the open class's files, each once. The answer is kept while the files,
// the class's materials and the view stay the same objects, so the evidence built on it is not
// worked out again for unrelated changes.
import type { MaterialRecord } from '../../bridge/records';
import type { PageState } from '../../store';
import { targetOf } from '../conversations';
import { inFolder, SHARED_KEY, chatKey } from './shelfTree';

export interface FilesView {
  files: readonly MaterialRecord[];
  materials: readonly MaterialRecord[];
  general: boolean;
  currentChatId: string | null;
}

let kept: {
  files: unknown;
  materials: unknown;
  general: boolean;
  chat: string | null;
  answer: MaterialRecord[];
} | null = null;

export function visibleFiles(view: FilesView): MaterialRecord[] {
  if (
    kept &&
    kept.files === view.files &&
    kept.materials === view.materials &&
    kept.general === view.general &&
    kept.chat === view.currentChatId
  ) {
    return kept.answer;
  }
  const seen = new Set<string>();
  const answer: MaterialRecord[] = [];
  const take = (file: MaterialRecord) => {
    if (typeof file.id !== 'string' || seen.has(file.id)) return;
    seen.add(file.id);
    answer.push(file);
  };
  for (const file of view.files) if (inFolder(file, SHARED_KEY)) take(file);
  if (view.currentChatId) {
    const key = chatKey(view.currentChatId);
    for (const file of view.files) if (inFolder(file, key)) take(file);
  }
  if (!view.general) for (const file of view.materials) take(file);
  kept = {
    files: view.files,
    materials: view.materials,
    general: view.general,
    chat: view.currentChatId,
    answer,
  };
  return answer;
}

/** The files of the page's current view. */
export function selectVisibleFiles(
  state: Pick<PageState, 'files' | 'materials' | 'view' | 'shownKey'>,
): MaterialRecord[] {
  const key = state.shownKey();
  return visibleFiles({
    files: state.files,
    materials: state.materials,
    general: state.view === 'general',
    currentChatId: key ? (targetOf(key)?.chatId ?? null) : null,
  });
}
