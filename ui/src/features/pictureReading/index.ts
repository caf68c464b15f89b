// What the other features use of this one; they import it from here only.
export { ConsentSheet } from './ConsentSheet';
export {
  aiReadItem,
  cardReading,
  readingTooltip,
  rowReading,
  type AiReading,
  type ReadingFacts,
  type RowReading,
} from './readingStates';
export type { ReadingSlice } from './readingSlice';
export { useReadingFacts } from './useReading';
