// What the other features use of this one; they import it from here only.
export { PreparedDraftSheet } from './PreparedDraftSheet';
export { draftButton, studentBusy } from './preparedView';
export { teacherModel } from './preparedView';
