// Running work the page can do ahead, once it is idle: at its next idle period, or after
// `timeoutMs` at the latest; where the browser has no idle callbacks, after a tenth of a second.
// Gives the canceller.
export function whenIdle(run: () => void, timeoutMs: number): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(() => run(), { timeout: timeoutMs });
    return () => cancelIdleCallback(handle);
  }
  const handle = setTimeout(run, 100);
  return () => clearTimeout(handle);
}
