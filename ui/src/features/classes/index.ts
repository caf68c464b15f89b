// What the other features use of this one; they import it from here only.
export { ClassPicker } from './ClassPicker';
export { ClassSections, type RosterSlot } from './ClassSections';
export { classInput, rosterInOrder, sortStudents, startClass } from './classData';
export { classDisplayLabel, type PickerEntry } from './classEntries';
export { selectOpenClass, selectSelectedStudent } from './classesSlice';
