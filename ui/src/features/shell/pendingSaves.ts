// Pending saves: debounced writes waiting for their timer and saves in flight, so that quitting,
// switching to trial mode or restoring a version can first write everything out.
import type { PageState } from '../../store';
import type { SliceContext } from '../../pageEnv';

export const FLUSH_LIMIT_MS = 3000;

export interface SaveActions {
  debounceSave(id: string, save: () => Promise<unknown> | void, delay: number): void;
  cancelSave(id: string): void;
  trackSave(running: Promise<unknown>): void;
  // Resolves once every waiting and running save settled, or after `limitMs`.
  flushPendingSaves(limitMs?: number): Promise<void>;
}

export function saveActions({ env }: SliceContext<PageState>): SaveActions {
  const waiting = new Map<string, { timer: ReturnType<typeof setTimeout>; save: () => Promise<unknown> | void }>();
  const inFlight = new Set<Promise<unknown>>();

  const track = (running: Promise<unknown>) => {
    const settled = running.then(
      () => undefined,
      () => undefined,
    );
    inFlight.add(settled);
    void settled.then(() => inFlight.delete(settled));
  };
  const run = (id: string) => {
    const entry = waiting.get(id);
    if (!entry) return;
    waiting.delete(id);
    clearTimeout(entry.timer);
    try {
      const result = entry.save();
      if (result) track(result);
    } catch {
      // A save reports its own failure; it never stops the others.
    }
  };

  return {
    debounceSave(id, save, delay) {
      const old = waiting.get(id);
      if (old) clearTimeout(old.timer);
      waiting.set(id, { save, timer: setTimeout(() => run(id), delay) });
    },
    cancelSave(id) {
      const old = waiting.get(id);
      if (old) clearTimeout(old.timer);
      waiting.delete(id);
    },
    trackSave: track,
    async flushPendingSaves(limitMs = FLUSH_LIMIT_MS) {
      env.blurActive();
      for (const id of [...waiting.keys()]) run(id);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const limit = new Promise<void>((resolve) => {
        timer = setTimeout(resolve, limitMs);
      });
      await Promise.race([Promise.all([...inFlight]).then(() => undefined), limit]);
      clearTimeout(timer);
    },
  };
}
