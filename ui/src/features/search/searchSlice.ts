// The search and replace slice: opening the search sheet with a seed, loading the texts the search
// needs into caches kept for the page life (keyed by change stamps, at most eight loads at once),
// the index built over the open data and the caches, going to a hit, and replacing a word across
// the students' record texts, each changed text saved as a new version one after another, with
// one undo for the whole replace.
import type { ChatSummary } from '../../bridge/records';
import type { SliceContext } from '../../store';
import { classSections } from '../../lib/sections';
import { selectOpenClass } from '../classes';
import { keyOf, shownTitle } from '../conversations';
import { replacePlan, type PlanText } from './replacePlan';
import type { ReplaceHit } from './replaceHits';
import { scrollToMessage, showFileRow } from './hitViews';
import { indexDocuments, type IndexedDoc, type SearchHit } from './searchHits';
import { newSearchCaches, searchDocuments } from './searchIndex';
import { chatStamp, fileStamp, inParallel, textLoads } from './textLoads';
import { replaceMessage, undoMessage, undoSteps, type SavedChange } from './undoPlan';

export const LOADS_AT_ONCE = 8;

export interface SearchFields {
  /** The text the search sheet opens with, taken once. */
  searchSeed: string;
  /** Texts are being loaded for the search. */
  searchLoading: boolean;
  /** The changes of a replace are being saved. */
  replaceSaving: boolean;
}

export interface SearchActions {
  openSearch(seed: string): void;
  /** The seed for the sheet that opens; the next opening starts from its own. */
  takeSearchSeed(): string;
  /** Loads the file texts and conversations the index lacks; resolves when they are in. */
  loadSearchTexts(): Promise<void>;
  /** The documents of the open data with their folded texts. */
  searchIndex(): IndexedDoc[];
  goToHit(hit: SearchHit): Promise<void>;
  openReplace(): void;
  /** Replaces the chosen places and saves each changed text; the sheet closes first. */
  replaceInDrafts(find: string, replacement: string, chosen: readonly ReplaceHit[]): Promise<void>;
  undoReplace(): Promise<void>;
}

export type SearchSlice = SearchFields & SearchActions;

interface ReplaceRecord {
  changes: SavedChange[];
}

export function createSearchSlice({ set, get, env }: SliceContext): SearchSlice {
  const caches = newSearchCaches();
  let folds = new Map<string, IndexedDoc>();
  let loading: Promise<void> | null = null;
  let lastReplace: ReplaceRecord | null = null;

  const chatKey = (chat: ChatSummary) => keyOf(chat.target);

  const load = async () => {
    const s = get();
    const wanted = textLoads(s.files, s.materialTexts, s.chats, s.conversations, caches, chatKey);
    if (wanted.files.length === 0 && wanted.chats.length === 0) return;
    set({ searchLoading: true });
    type Job = { file: (typeof wanted.files)[number] } | { chat: (typeof wanted.chats)[number] };
    const jobs: Job[] = [...wanted.files.map((file) => ({ file })), ...wanted.chats.map((chat) => ({ chat }))];
    try {
      await inParallel(jobs, LOADS_AT_ONCE, async (job) => {
        if ('file' in job) {
          const stamp = fileStamp(job.file);
          const text = await env.client.materialText(job.file.id).then(
            (answer) => (typeof answer === 'string' ? answer : ''),
            () => '',
          );
          caches.files.set(job.file.id, { stamp, text });
          return;
        }
        const stamp = chatStamp(job.chat);
        try {
          const answer = await env.client.chatGet(job.chat.target);
          const messages = Array.isArray(answer?.messages) ? answer.messages : [];
          caches.chats.set(chatKey(job.chat), { stamp, messages });
        } catch {
          // A conversation that cannot be read is left out of the search.
        }
      });
    } finally {
      set({ searchLoading: false });
    }
  };

  return {
    searchSeed: '',
    searchLoading: false,
    replaceSaving: false,

    openSearch(seed) {
      set({ searchSeed: seed });
      get().openSheet('search');
    },
    takeSearchSeed() {
      const seed = get().searchSeed;
      if (seed !== '') set({ searchSeed: '' });
      return seed;
    },
    loadSearchTexts() {
      loading ??= load().finally(() => {
        loading = null;
      });
      return loading;
    },
    searchIndex() {
      const s = get();
      const docs = searchDocuments(
        {
          students: s.students,
          drafts: s.drafts,
          sections: s.sections,
          notes: s.notes,
          files: s.files,
          materialTexts: s.materialTexts,
          chats: s.chats,
          conversations: s.conversations,
          keyOf: chatKey,
          titleOf: (chat) => shownTitle(chat, s.studentName),
        },
        caches,
      );
      const index = indexDocuments(docs, folds);
      folds = new Map(index.map((entry) => [entry.doc.id, entry]));
      return index;
    },

    async goToHit(hit) {
      get().closeSheet();
      const place = hit.doc.place;
      switch (place.kind) {
        case 'file': {
          const cached = caches.files.get(place.fileId);
          if (cached && !(place.fileId in get().materialTexts)) get().takeMaterialText(place.fileId, cached.text);
          get().chooseRightTab('shelf');
          get().hidePanel(false);
          showFileRow(place.fileId, env);
          // The file's stored text, with the words found marked.
          get().openReadText(place.fileId, hit.match);
          return;
        }
        case 'note':
          await get().selectStudent(place.studentId);
          get().showRecordPanel();
          if (!get().factsOpen) get().toggleFacts();
          return;
        case 'draft':
          await get().selectStudent(place.studentId);
          get().flashSection(place.sec);
          return;
        case 'message':
          get().setMessageFilter('all');
          get().markFoundMessage(place.msgId);
          await get().openThread(place.chat);
          get().setMessageFilter('all');
          scrollToMessage(env, place.msgId);
          return;
      }
    },

    openReplace() {
      get().openSheet('replace');
    },

    async replaceInDrafts(find, replacement, chosen) {
      const cls = selectOpenClass(get());
      if (!cls || get().replaceSaving || find === '' || find === replacement) return;
      const starts = new Map<string, number[]>();
      for (const hit of chosen) {
        const key = `${hit.studentId}:${hit.sec}`;
        starts.set(key, [...(starts.get(key) ?? []), hit.start]);
      }
      const texts: PlanText[] = [...starts.keys()].map((key) => {
        const hit = chosen.find((h) => `${h.studentId}:${h.sec}` === key)!;
        const draft = get().draftOf(hit.studentId, hit.sec);
        return { studentId: hit.studentId, sec: hit.sec, text: draft?.current ?? '', rev: draft?.rev };
      });
      const changes = replacePlan(texts, starts, find, replacement);
      get().closeSheet();
      if (changes.length === 0) return;
      set({ replaceSaving: true });
      const saved: SavedChange[] = [];
      let failed = 0;
      try {
        for (const change of changes) {
          // A section the class no longer shows, or a student taken off the roster, is left alone.
          const s = get();
          if (s.classId !== cls.id) {
            failed += 1;
            continue;
          }
          if (!(classSections(selectOpenClass(s)) as readonly string[]).includes(change.sec)) continue;
          if (!s.students.some((student) => student.id === change.studentId)) continue;
          const answer = await s.saveReplacedText(change.studentId, change.sec, change.after, change.rev);
          if (answer) saved.push({ ...change, savedRev: answer.rev });
          else failed += 1;
        }
      } finally {
        set({ replaceSaving: false });
      }
      if (saved.length === 0 && failed === 0) return;
      if (saved.length === 0) {
        get().notify(replaceMessage(saved, failed));
        return;
      }
      const record: ReplaceRecord = { changes: saved };
      lastReplace = record;
      get().notify(replaceMessage(saved, failed), '되돌리기', () => {
        // A newer replace took the undo; this toast has nothing left to set back.
        if (lastReplace === record) void get().undoReplace();
      });
    },

    async undoReplace() {
      const record = lastReplace;
      if (!record) return;
      lastReplace = null;
      // An autosave of the teacher's typing may still be waiting: the texts are compared as saved.
      await get().flushPendingSaves();
      const { restore, edited } = undoSteps(
        record.changes,
        (studentId, sec) => get().draftOf(studentId, sec)?.current ?? null,
      );
      let restored = 0;
      let failed = 0;
      for (const change of restore) {
        const answer = await get().saveReplacedText(change.studentId, change.sec, change.before, change.savedRev);
        if (answer) restored += 1;
        else failed += 1;
      }
      get().notify(undoMessage(restored, edited, failed));
    },
  };
}
