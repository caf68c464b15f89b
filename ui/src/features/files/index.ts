// What the other features use of this one; they import it from here only.
export { FilesLayer } from './FilesSheet';
export { Shelf } from './Shelf';
export { selectVisibleFiles, visibleFiles, type FilesView } from './visibleFiles';
export type { AddedFile, FileTarget } from './filesSlice';
export { fileProblem } from './fileRows';
export { restoreChoices } from './fileNames';
export type { FileSort } from './shelfTree';
