// The draft sheet's slice: one section of one student drafted through a prepared request. The
// request is prepared (the preview is exactly what leaves the PC), then either copied for an AI
// site with the answer pasted back, or run at once by the provider with its progress shown; the
// candidates come back with the names restored, each checked locally, and the one the teacher
// takes is saved as an AI version. Closing the sheet before that withdraws the request (a run is
// stopped first). Every answer is matched to the sheet that asked: one that arrives after the
// sheet closed or moved on changes nothing. Failures are shown in the sheet, never as notices.
import type { AiProgress, AiRunResult, DraftCheck, PreparedRequest, ProviderId } from '../../bridge/commands';
import { normalizeError } from '../../bridge/errors';
import type { SectionKey } from '../../bridge/records';
import type { PageStore, SliceContext } from '../../store';
import type { PageEnv } from '../../pageEnv';
import { selectOpenClass } from '../classes';
import { draftClassId } from '../drafts';
import { nextProgress } from './progressLine';
import { candidateText, defaultProvider, offeredNoteIds, teacherModel } from './preparedView';
import { COPIED, PREPARING, RUNNING, stepAfter, type SheetStep } from './sheetSteps';

export const TAKEN_NOTICE = '생기부에 초안을 넣었어요';

/** The local check of one candidate: its findings, or the sentence of a check that failed. */
export type CandidateCheck = { check: DraftCheck } | { failed: string };

export interface PreparedDraft extends SheetStep {
  /** Tells this opening of the sheet from the ones before it. */
  session: number;
  studentId: string;
  sectionKey: SectionKey;
  classId?: string;
  providerId: ProviderId;
  prepared: PreparedRequest | null;
  /** The notes the prepared prompt offered as evidence, in the order of their labels. */
  offered: string[];
  /** A command of the sheet is waiting for its answer: its buttons wait too. */
  working: boolean;
  /** The one-shot run is going. */
  running: boolean;
  progress: AiProgress | null;
  result: AiRunResult | null;
  checks: Record<number, CandidateCheck>;
  /** A candidate was saved into the record: closing withdraws nothing. */
  taken: boolean;
  saveError: string | null;
}

export interface PreparedDraftSlice {
  preparedDraft: PreparedDraft | null;
  /** One-shot runs of the sheet not yet answered (AI work the page waits for). */
  preparedRuns: number;
  /** "초안 쓰기": the conversation drafts when the core can; otherwise this sheet opens. */
  draftFromPanel(studentId: string, sectionKey: SectionKey): Promise<void>;
  openPreparedDraft(studentId: string, sectionKey: SectionKey): void;
  /** Prepares anew ("다시 준비"), or another draft avoiding the shown ones ("다른 초안 받기"). */
  preparePreparedDraft(another?: boolean): Promise<void>;
  copyPreparedPrompt(openSite: boolean): Promise<void>;
  pastePreparedAnswer(withoutMarkers?: boolean): Promise<void>;
  runPreparedRequest(): Promise<void>;
  stopPreparedRun(): Promise<void>;
  takePreparedCandidate(index: number): Promise<void>;
  takeAiProgress(event: AiProgress): void;
  /** The sheet went away (closed by any road): a request not taken is withdrawn. */
  withdrawPreparedDraft(): Promise<void>;
}

// The draft the sheet writes, as every command of the sheet names it.
const keyOf = (open: PreparedDraft) => ({
  studentId: open.studentId,
  sectionKey: open.sectionKey,
  classId: open.classId,
});

export function createPreparedDraftSlice({ set, get, env }: SliceContext): PreparedDraftSlice {
  const client = env.client;
  let sessions = 0;
  // The one-shot runs still waiting for their answer, by request id (a closed sheet's run too).
  const runs = new Map<string, Promise<void>>();

  const current = (session: number) => {
    const open = get().preparedDraft;
    return open && open.session === session ? open : null;
  };
  // Changes the sheet only while it is still the one that asked.
  const update = (session: number, fields: Partial<PreparedDraft>) => {
    const open = current(session);
    if (open) set({ preparedDraft: { ...open, ...fields } });
  };

  const checkCandidates = async (session: number, result: AiRunResult) => {
    const open = current(session);
    if (!open) return;
    await Promise.all(
      (result.candidates ?? []).map(async (candidate, index) => {
        let outcome: CandidateCheck;
        try {
          const check = await client.aiCheck({
            ...keyOf(open),
            candidate,
            // The citations (E1, E2 …) are the prompt's labels: the check numbers the notes it is
            // given the same way, so it gets the notes the prompt offered, in their order.
            evidenceNoteIds: open.offered,
            mode: 'draft',
          });
          outcome = { check };
        } catch (error) {
          outcome = { failed: normalizeError(error).message };
        }
        const now = current(session);
        if (now && now.result === result) update(session, { checks: { ...now.checks, [index]: outcome } });
      }),
    );
  };

  // An answer that brings a result: shown, then its candidates are checked.
  const takeResult = async (session: number, command: 'paste' | 'run', result: AiRunResult) => {
    const open = current(session);
    if (!open?.prepared) return;
    update(session, {
      ...stepAfter({ command, mode: open.prepared.mode, result }),
      working: false,
      running: false,
      result,
      checks: {},
    });
    await checkCandidates(session, result);
  };
  const takeFailure = (session: number, command: 'send' | 'paste' | 'run', error: unknown) => {
    const mode = current(session)?.prepared?.mode;
    update(session, { ...stepAfter({ command, mode, error }), working: false, running: false });
  };

  const prepare = async (session: number, previous?: string[]) => {
    const open = current(session);
    if (!open) return;
    // A request this one replaces is not left behind (a finished one is already gone).
    if (open.prepared) void client.aiCancel(open.prepared.requestId).catch(() => undefined);
    update(session, {
      ...PREPARING,
      working: true,
      prepared: null,
      offered: [],
      result: null,
      checks: {},
      saveError: null,
    });
    const model = teacherModel(get().settings, open.providerId);
    try {
      const answer = await client.aiDraftPrepare({
        ...keyOf(open),
        providerId: open.providerId,
        regenerate: previous ? true : undefined,
        previous,
        options: model ? { model } : undefined,
      });
      const prepared = answer.prepared;
      // Closed meanwhile: the request made for it is withdrawn at once.
      if (!current(session)) {
        await client.aiCancel(prepared.requestId).catch(() => undefined);
        return;
      }
      update(session, {
        ...stepAfter({ command: 'prepare', prepared }),
        working: false,
        prepared,
        offered: offeredNoteIds(answer.plan),
      });
    } catch (error) {
      update(session, { ...stepAfter({ command: 'prepare', error }), working: false });
    }
  };

  return {
    preparedDraft: null,
    preparedRuns: 0,

    async draftFromPanel(studentId, sectionKey) {
      get().closePanel();
      if (defaultProvider(get().settings) !== 'clipboard') {
        const outcome = await get().writeDraft(studentId, sectionKey, { mode: 'new', sheetFallback: true });
        if (outcome.code !== 'MISSING') return;
      }
      get().openPreparedDraft(studentId, sectionKey);
    },

    openPreparedDraft(studentId, sectionKey) {
      const session = ++sessions;
      const draft = get().draftOf(studentId, sectionKey);
      set({
        preparedDraft: {
          ...PREPARING,
          session,
          studentId,
          sectionKey,
          classId: draftClassId(draft, selectOpenClass(get()), sectionKey),
          providerId: defaultProvider(get().settings),
          prepared: null,
          offered: [],
          working: true,
          running: false,
          progress: null,
          result: null,
          checks: {},
          taken: false,
          saveError: null,
        },
      });
      get().openSheet('prepared');
      void prepare(session);
    },

    async preparePreparedDraft(another = false) {
      const open = get().preparedDraft;
      if (!open || open.working) return;
      const shown = (open.result?.candidates ?? []).map(candidateText);
      await prepare(open.session, another ? shown : undefined);
    },

    async copyPreparedPrompt(openSite) {
      const open = get().preparedDraft;
      if (!open?.prepared || open.working) return;
      const { session } = open;
      update(session, { working: true, message: null });
      try {
        await client.aiClipboardSend(open.prepared.requestId, openSite);
        update(session, { ...COPIED, working: false });
      } catch (error) {
        takeFailure(session, 'send', error);
      }
    },

    async pastePreparedAnswer(withoutMarkers = false) {
      const open = get().preparedDraft;
      if (!open?.prepared || open.working) return;
      const { session } = open;
      update(session, { working: true });
      try {
        const result = await client.aiClipboardPaste(open.prepared.requestId, withoutMarkers ? true : undefined);
        await takeResult(session, 'paste', result);
      } catch (error) {
        takeFailure(session, 'paste', error);
      }
    },

    async runPreparedRequest() {
      const open = get().preparedDraft;
      if (!open?.prepared || open.working) return;
      const { session } = open;
      const id = open.prepared.requestId;
      update(session, { ...RUNNING, working: true, running: true, progress: null, result: null, checks: {} });
      const run = client.aiRun(id);
      const settled = run.then(
        () => undefined,
        () => undefined,
      );
      runs.set(id, settled);
      set((s) => ({ preparedRuns: s.preparedRuns + 1 }));
      try {
        const result = await run;
        await takeResult(session, 'run', result);
      } catch (error) {
        takeFailure(session, 'run', error);
      } finally {
        if (runs.get(id) === settled) runs.delete(id);
        set((s) => ({ preparedRuns: s.preparedRuns - 1 }));
      }
    },

    async stopPreparedRun() {
      const open = get().preparedDraft;
      if (!open?.prepared || !open.running) return;
      // The run's own answer (CANCELLED) ends it; ai_cancel only asks.
      await client.aiCancel(open.prepared.requestId).catch((error: unknown) => {
        update(open.session, { message: normalizeError(error).message, tone: 'error' });
      });
    },

    async takePreparedCandidate(index) {
      const open = get().preparedDraft;
      const candidate = open?.result?.candidates?.[index];
      if (!open?.prepared || !candidate || open.working) return;
      const text = candidateText(candidate);
      if (text === '') return;
      const { session } = open;
      update(session, { working: true, saveError: null });
      try {
        const saved = await client.draftSave({
          ...keyOf(open),
          text,
          source: 'ai',
          aiRequestId: open.prepared.requestId,
          sentences: candidate.sentences,
          skeleton: candidate.skeleton,
          snapshot: true,
        });
        if (!current(session)) return;
        if (saved) get().mergeDraft(saved);
        update(session, { working: false, taken: true });
        get().closeSheet();
        get().notify(TAKEN_NOTICE);
      } catch (error) {
        update(session, { working: false, saveError: normalizeError(error).message });
      }
    },

    takeAiProgress(event) {
      const open = get().preparedDraft;
      if (!open?.prepared || !open.running) return;
      const progress = nextProgress(open.progress, event, open.prepared.requestId);
      if (progress !== open.progress) update(open.session, { progress });
    },

    async withdrawPreparedDraft() {
      const open = get().preparedDraft;
      if (!open) return;
      set({ preparedDraft: null });
      if (open.taken || !open.prepared) return;
      const id = open.prepared.requestId;
      const run = runs.get(id);
      if (run) {
        // Stopped first; once its answer is back the stopped request is withdrawn like any other.
        await client.aiCancel(id).catch(() => undefined);
        await run;
      }
      await client.aiCancel(id).catch(() => undefined);
    },
  };
}

// Whatever closes the sheet (its buttons, Escape, a click beside it, another sheet) withdraws
// what it left.
export function watchPreparedSheet(store: PageStore, env: PageEnv): void {
  store.subscribe((state, before) => {
    if (before.sheet === 'prepared' && state.sheet !== 'prepared' && state.preparedDraft) {
      void state.withdrawPreparedDraft();
    }
  });
  env.client.onAiProgress((event) => store.getState().takeAiProgress(event));
}
