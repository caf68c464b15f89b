// The review sheet's state `ui`, a small store of its own beside the page store. Every step
// change, reopening and closing raises `generation`; an answer that comes back carrying an older
// generation, or for another material, is dropped.
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';
import type { Box } from './boxes';
import type { CheckRow, RosterStudent, ScanChoice, ScanReport } from './reviewTypes';

export type ReviewStep = 'boxes' | 'areas' | 'report' | 'confirm' | 'stop';

export interface Preview {
  page: number;
  tag?: string;
  image: string;
  /** The caption: "3쪽 · 학생07 · 직접 가림". */
  who: string;
}

export interface ReviewUi {
  id: string;
  name: string;
  /** The material is a photo (one page). */
  photo: boolean;
  step: ReviewStep;
  checks: CheckRow[];
  report: ScanReport;
  /** One choice per group, by index. */
  choices: ScanChoice[];
  /** The pages still unreadable (the report's, less those hidden by hand). */
  unreadable: number[];
  /** Pages the teacher hid by hand. */
  marked: number[];
  /** Unreadable pages left out with "이 쪽 빼기": never sent, even when their group is. */
  leftOut: number[];
  markPage: number | null;
  markImage: string | null;
  stop: { title: string; body: string } | null;
  previews: Preview[];
  /** Pages whose check picture was asked for (arrived, failed or under way). */
  asked: number[];
  /** Check pictures are being fetched. */
  fetching: boolean;
  view: 'who' | 'look';
  /** "모두 보기" in the owner table. */
  whoAll: boolean;
  /** The group whose picker lists the whole roster. */
  pickFromRoster: number | null;
  roster: RosterStudent[];
  busy: boolean;
  numberBox: Box | null;
  nameBox: Box | null;
  boxTarget: 'number' | 'name';
  oddPages: boolean;
  areas: Box[];
}

export interface ReviewState {
  ui: ReviewUi | null;
  generation: number;
}

export const reviewStore = createStore<ReviewState>()(() => ({ ui: null, generation: 0 }));

export function useReview<T>(selector: (state: ReviewState) => T): T {
  return useStore(reviewStore, selector);
}

/** The open review, with the generation an answer must still match. */
export function reviewNow(): { ui: ReviewUi | null; generation: number } {
  return reviewStore.getState();
}

/** Whether an answer asked for at `generation` about material `id` still belongs. */
export function stillCurrent(id: string, generation: number): boolean {
  const { ui, generation: now } = reviewStore.getState();
  return ui !== null && ui.id === id && now === generation;
}

/** Changes fields of the open review without a step change. */
export function patchReview(patch: Partial<ReviewUi>): void {
  reviewStore.setState((s) => (s.ui ? { ui: { ...s.ui, ...patch } } : s));
}

/** A new step (or a new review): raises the generation; answers the new generation. */
export function moveReview(ui: ReviewUi | null): number {
  reviewStore.setState((s) => ({ ui, generation: s.generation + 1 }));
  return reviewStore.getState().generation;
}
