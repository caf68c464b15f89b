// What the other features use of this one; they import it from here only.
export { ClassStatus } from './ClassStatus';
export { JobMessage, WroteMessage } from './RoomCards';
export { classReadiness } from './readiness';
export { BatchSheet } from './BatchSheet';
