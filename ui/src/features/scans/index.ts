// What the other features use of this one; they import it from here only.
export { scanStatusReader, type ScanStatusReader } from './scanStatus';
export { openScanReview, watchScanReview, type OpenReviewOptions } from './scanReview';
export { ScanReviewSheet } from './ScanReviewSheet';
