// What the other features use of this one; they import it from here only.
export { AboutSection, DataSection, DesktopSections, TeacherSection } from './SettingsSections';
