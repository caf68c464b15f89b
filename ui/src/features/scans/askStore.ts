// The open question "누구 과제인가요?" (`ask`), a small store of its own: the question is a layer
// drawn at the sheets' level, so it can be asked while any sheet is open.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import type { StudentRecord } from '../../bridge/records';
import type { ScanAssign } from './whoSheet';

export interface Ask {
  id: string;
  name: string;
  /** 1 for a photo, else at least 1. */
  pages: number;
  roster: StudentRecord[];
}

export interface AskState {
  ask: Ask | null;
}

export const askStore = createStore<AskState>()(() => ({ ask: null }));

let answer: ((assign: ScanAssign | null) => void) | null = null;

/** Opens the question; one already open is answered as cancelled first. */
export function openAsk(ask: Ask): Promise<ScanAssign | null> {
  answerAsk(null);
  return new Promise((resolve) => {
    answer = resolve;
    askStore.setState({ ask });
  });
}

/** "시작" (an assignment) or "나중에", Escape, a click outside (null). */
export function answerAsk(assign: ScanAssign | null): void {
  const waiting = answer;
  answer = null;
  if (askStore.getState().ask) askStore.setState({ ask: null });
  waiting?.(assign);
}

export const useAsk = () => useStore(askStore, (s) => s.ask);
