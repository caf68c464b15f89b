// Getting the PDF view ready before it is asked for: when a stored PDF is likely to be opened
// (the shelf shows one, or the pointer or the focus comes to one), pdf.js is loaded and a worker
// started, so that the Enter or the double-click waits only for the file's own bytes and drawing.
// At most one worker waits; a failure here is left for the opening itself to report.
import type { MaterialRecord } from '../../bridge/records';
import { whenIdle } from '../../lib/idle';
import { startPdfAhead } from '../fileText';
import { viewerKindOf } from './viewerKind';

type Openable = Pick<MaterialRecord, 'versions' | 'name'>;

const opensAsPdf = (file: Openable) => viewerKindOf(file) === 'pdf' && (file.versions?.length ?? 0) > 0;

/** Starts the PDF view's library and a worker now, when `file` would open in it. */
export function readyViewerFor(file: Openable): void {
  if (opensAsPdf(file)) startPdfAhead().catch(() => undefined);
}

/** The same once the page is idle, when any of `files` would open in the PDF view; a canceller. */
export function readyViewerSoon(files: readonly Openable[]): () => void {
  if (!files.some(opensAsPdf)) return () => undefined;
  return whenIdle(() => void startPdfAhead().catch(() => undefined), 300);
}
