// What the other features use of this one; they import it from here only.
export { FilePreview } from './Preview';
export { previewOf } from './previews';
export { ReadTextSheet } from './ReadTextSheet';
export { Viewer } from './Viewer';
export { hasOriginal, originalSize, viewerKindOf, type ViewerKind } from './viewerKind';
export { readyViewerFor, readyViewerSoon } from './warmUp';
export type { ViewerSlice } from './viewerSlice';
