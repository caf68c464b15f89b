// What the other features use of this one; they import it from here only.
export { scanStatusReader, type ScanStatusReader } from './scanStatus';
export {
  askWhoHandedIn,
  lookAgain,
  queueScan,
  resumeScans,
  scanAfterAdd,
  startScan,
  stopScan,
  watchScans,
  type ScanEnd,
  type ScanOutcome,
} from './scanRun';
export { openScanReview, watchScanReview, type OpenReviewOptions } from './scanReview';
export { ScanReviewSheet } from './ScanReviewSheet';
export { cardScan, hasBatch, rowScan, scanMenu, scanRunning, scanWaiting, type RowScan } from './scanStates';
export { SCAN_RUNNING, type ScanJob } from './scanTexts';
export { jobOf as scanJobOf, jobsStore as scanJobs, useScanJob } from './jobsStore';
export { minutesLeft, minutesLeftTail } from './scanTexts';
export type { ScanAssign } from './whoSheet';
export { WhoSheet } from './WhoSheet';
