// The scan rate kept between page lives: seconds per page under "mrd.scanRate", written with two
// decimals by a run of 3 pages or more, read back only when it lies between 0 and 120. Pure.
import type { KeyValueStorage } from '../../lib/pageStorage';

export const SCAN_RATE_KEY = 'mrd.scanRate';
/** The fewest pages of a run whose rate is kept. */
export const RATE_PAGES = 3;

/** The stored rate, or null when there is none fit to use. */
export function readScanRate(storage: KeyValueStorage | null): number | null {
  let text: string | null = null;
  try {
    text = storage?.getItem(SCAN_RATE_KEY) ?? null;
  } catch {
    return null;
  }
  if (text === null || text.trim() === '') return null;
  const rate = Number(text);
  return Number.isFinite(rate) && rate > 0 && rate < 120 ? rate : null;
}

/** Keeps the rate of a finished run of `pages` pages; a shorter run, or a rate that is no
 *  number, leaves the stored one. */
export function storeScanRate(storage: KeyValueStorage | null, pages: number, rate: number): void {
  if (pages < RATE_PAGES || !Number.isFinite(rate) || rate <= 0) return;
  try {
    storage?.setItem(SCAN_RATE_KEY, rate.toFixed(2));
  } catch {
    // A full or blocked storage only loses the estimate.
  }
}
