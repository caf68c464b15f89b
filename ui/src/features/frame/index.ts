// What the other features use of this one; they import it from here only.
export { DropOverlay, SHELF_FILE_TYPE } from './DropOverlay';
export { KeysSheet } from './KeysSheet';
export { EntryList, MenuBar, openMenuItem } from './MenuBar';
export { PrintView } from './PrintView';
export { runCommand } from './dispatcher';
export { useFrameKeys } from './frameKeys';
export {
  AI_BUSY,
  isItem,
  nextEnabled,
  type MenuChoice,
  type MenuEntry,
  type MenuItem,
  type MenuModels,
} from './menuModel';
export { menuModels } from './menuState';
