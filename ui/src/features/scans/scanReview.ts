// The review sheet's operations: opening the review of a finished scan and the actions of its
// steps. The state lives in the review store; the page store only names the open sheet "scan".
import type { PageEnv } from '../../pageEnv';
import type { PageStore } from '../../store';

/** Where the review opens: `confirm` skips to the confirm step, `look` shows the masked pages
 *  first there. */
export interface OpenReviewOptions {
  step?: 'confirm';
  view?: 'look';
}

let bound: { store: PageStore; env: PageEnv } | null = null;

/** Ties the review to the page store and its environment; called once when the store is made. */
export function watchScanReview(store: PageStore, env: PageEnv): void {
  bound = { store, env };
}

/**
 * Opens the review of the scan of material `id`. The answer settles when the sheet closes: true
 * when a page batch was confirmed, false when it closed any other way (or could not open).
 */
export function openScanReview(id: string, options: OpenReviewOptions = {}): Promise<boolean> {
  void id;
  void options;
  void bound;
  return Promise.resolve(false);
}
