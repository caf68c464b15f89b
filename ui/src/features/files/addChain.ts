// The page-wide chain of files being added: every step runs after the one before it has settled,
// whatever page action or drop queued it, so the adds reach the core one at a time and in the
// order of their rows. A failed step never stops the steps after it.
export interface Chain {
  push(step: () => Promise<void>): Promise<void>;
}

export function createChain(): Chain {
  let tail: Promise<void> = Promise.resolve();
  return {
    push(step) {
      const run = tail.then(step).catch(() => undefined);
      tail = run;
      return run;
    },
  };
}
