// What the other features use of this one; they import it from here only.
export { ChatView } from './ChatView';
export { FoundThreads, GeneralThreads, ListFilters, PinnedAndRooms, StudentThreads } from './ThreadList';
export { keyOf, targetOf } from './jobKeys';
export { filterActive, shownTitle } from './threadList';
export {
  LATE_MS,
  PHRASES,
  WAIT_MS,
  advanceTrail,
  footerSteps,
  isQuiet,
  newTrail,
  shownStep,
  waitingPhrase,
  waitingView,
  type ChatProgress,
  type Trail,
  type TrailLine,
  type Waiting,
} from './trail';
