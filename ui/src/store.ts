// The main window's page store: the data of state.ts with the actions of every area, as one
// zustand store. Screens read it through usePage(selector) and change it only through actions.
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { bootActions, type BootActions } from './features/shell/boot';
import { classActions, type ClassActions } from './features/classes/classesSlice';
import { classRosterActions, type ClassRosterActions } from './features/classes/classRoster';
import { memberClassSummary } from './features/classes/classData';
import { conversationActions, type ConversationActions } from './features/conversations/conversationsSlice';
import { draftActions, type DraftActions } from './features/drafts/draftsSlice';
import { newChatId } from './features/conversations/jobKeys';
import { noticeActions, type NoticeActions } from './features/notices/noticesSlice';
import { saveActions, type SaveActions } from './features/shell/pendingSaves';
import { sheetActions, type SheetActions } from './features/shell/sheets';
import { initialData, type PageData, type PageEnv, type SliceContext } from './pageEnv';
import type { StudentRecord } from './bridge/records';

export type PageState = PageData &
  NoticeActions & SheetActions & SaveActions & BootActions & ClassActions & ConversationActions & ClassRosterActions & DraftActions & {
    newChatId(): string;
  };

export type PageStore = StoreApi<PageState>;

export function createPageStore(env: PageEnv): PageStore {
  const store = createStore<PageState>()((set, get) => {
    const ctx: SliceContext<PageState> = { set, get, env };
    return {
      ...initialData(env.storage),
      ...noticeActions(ctx),
      ...sheetActions(ctx),
      ...saveActions(ctx),
      ...bootActions(ctx),
      ...classActions(ctx),
      ...conversationActions(ctx),
      ...classRosterActions(ctx),
      ...draftActions(ctx),
      newChatId: () => newChatId(env.now(), env.randomBytes),
    };
  });
  watchClassList(store, env);
  watchAiWork(store, env);
  return store;
}

// Whenever the class list changes and holds a subject class, the member classes of every subject
// class are read again; a result for an older list is dropped, failures are ignored.
function watchClassList(store: PageStore, env: PageEnv): void {
  store.subscribe((state, previous) => {
    if (state.classes === previous.classes) return;
    const classes = state.classes;
    if (!classes.some((cls) => cls.kind === 'subject')) return;
    env.client.studentList<StudentRecord[]>().then(
      (students) => {
        if (store.getState().classes !== classes || !Array.isArray(students)) return;
        store.setState({ classBans: memberClassSummary(classes, students) });
      },
      () => undefined,
    );
  });
}

// When AI work ends, the usage gauges are refreshed quietly.
function watchAiWork(store: PageStore, env: PageEnv): void {
  let working = false;
  store.subscribe((state) => {
    const now = state.isAiWorking();
    if (working && !now) env.client.aiUsageRefresh().catch(() => undefined);
    working = now;
  });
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
