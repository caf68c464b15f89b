// What the other features use of this one; they import it from here only.
export { DraftMessage, cardRoles } from './DraftCards';
export { DraftDots } from './DraftDots';
export { draftClassId, draftKey } from './draftMaps';
export { numberDrafts, planCards, type NumberedMessage } from './draftNumbers';
