// The main window's page store: one zustand store built from the slices of the features, each
// owning its fields, actions and selectors. Screens read it through usePage(selector) and change
// it only through actions. A slice is a function of the slice context (set, get, the page
// environment) that answers its initial fields with its actions.
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { createAiWorkSlice, type AiWorkSlice } from './features/aiWork/aiWorkSlice';
import { createBatchSlice, type BatchSlice } from './features/classRoom/batchSlice';
import { createRoomJobSlice, type RoomJobSlice } from './features/classRoom/roomJobSlice';
import { createClassesSlice, watchClassList, type ClassesSlice } from './features/classes/classesSlice';
import { createConnectionSlice, type ConnectionSlice } from './features/connection/connectionSlice';
import { createContextSlice, type ContextSlice } from './features/contextMenus/contextSlice';
import { createConversationsSlice, type ConversationsSlice } from './features/conversations/conversationsSlice';
import { createThreadsSlice, type ThreadsSlice } from './features/conversations/threadsSlice';
import { createDraftsSlice, type DraftsSlice } from './features/drafts/draftsSlice';
import { createFilesSlice, type FilesSlice } from './features/files/filesSlice';
import { createFrameSlice, watchSavedZoom, type FrameSlice } from './features/frame/frameSlice';
import { createMemoSlice, type MemoSlice } from './features/memo/memoSlice';
import { createNeisFillSlice, type NeisFillSlice } from './features/neisFill/neisFillSlice';
import { createNoticesSlice, type NoticesSlice } from './features/notices/noticesSlice';
import { createOnboardingSlice, type OnboardingSlice } from './features/onboarding/onboardingSlice';
import {
  createPreparedDraftSlice,
  watchPreparedSheet,
  type PreparedDraftSlice,
} from './features/preparedDraft/preparedDraftSlice';
import { createReadingSlice, watchConsentSheet, type ReadingSlice } from './features/pictureReading/readingSlice';
import { watchScanReview, watchScans } from './features/scans';
import { createRecordSlice, type RecordSlice } from './features/record/recordSlice';
import { createRosterSlice, type RosterSlice } from './features/roster/rosterSlice';
import { createSearchSlice, type SearchSlice } from './features/search/searchSlice';
import { createSettingsSlice, type SettingsSlice } from './features/settings/settingsSlice';
import { createShellSlice, watchAiWork, type ShellSlice } from './features/shell/shellSlice';
import { createTrialSlice, type TrialSlice } from './features/trial/trialSlice';
import { createUpdateSlice, type UpdateSlice } from './features/update/updateSlice';
import { createViewerSlice, watchViewerFiles, type ViewerSlice } from './features/viewer/viewerSlice';
import type { PageEnv } from './pageEnv';

export type PageState = ShellSlice &
  NoticesSlice &
  ClassesSlice &
  RosterSlice &
  OnboardingSlice &
  ConnectionSlice &
  RecordSlice &
  DraftsSlice &
  ConversationsSlice &
  ThreadsSlice &
  MemoSlice &
  FrameSlice &
  ContextSlice &
  SettingsSlice &
  TrialSlice &
  UpdateSlice &
  PreparedDraftSlice &
  AiWorkSlice &
  NeisFillSlice &
  BatchSlice &
  RoomJobSlice &
  FilesSlice &
  ReadingSlice &
  ViewerSlice &
  SearchSlice;

type Setter = (partial: Partial<PageState> | ((state: PageState) => Partial<PageState>)) => void;

export interface SliceContext {
  set: Setter;
  get: () => PageState;
  env: PageEnv;
}

export type PageStore = StoreApi<PageState>;

export function createPageStore(env: PageEnv): PageStore {
  const store = createStore<PageState>()((set, get) => {
    const context: SliceContext = { set, get, env };
    return {
      ...createShellSlice(context),
      ...createNoticesSlice(context),
      ...createClassesSlice(context),
      ...createRosterSlice(context),
      ...createOnboardingSlice(context),
      ...createConnectionSlice(context),
      ...createRecordSlice(context),
      ...createDraftsSlice(context),
      ...createConversationsSlice(context),
      ...createThreadsSlice(context),
      ...createMemoSlice(context),
      ...createFrameSlice(context),
      ...createContextSlice(context),
      ...createSettingsSlice(context),
      ...createTrialSlice(context),
      ...createUpdateSlice(context),
      ...createPreparedDraftSlice(context),
      ...createAiWorkSlice(context),
      ...createNeisFillSlice(context),
      ...createBatchSlice(context),
      ...createRoomJobSlice(context),
      ...createFilesSlice(context),
      ...createReadingSlice(context),
      ...createViewerSlice(context),
      ...createSearchSlice(context),
    };
  });
  watchClassList(store, env);
  watchAiWork(store, env);
  watchSavedZoom(store, env);
  watchPreparedSheet(store, env);
  watchViewerFiles(store);
  watchConsentSheet(store);
  watchScans(store, env);
  watchScanReview(store, env);
  return store;
}

let pageStore: PageStore | null = null;

export function setPageStore(store: PageStore): void {
  pageStore = store;
}

export function getPageStore(): PageStore {
  if (!pageStore) throw new Error('page store not created');
  return pageStore;
}

export function usePage<T>(selector: (state: PageState) => T): T {
  return useStore(getPageStore(), selector);
}
