// What the other features use of this one; they import it from here only.
export { Roster } from './Roster';
export { ConflictBox, GradePicker } from './RosterBoxes';
export { RosterSection } from './RosterSection';
