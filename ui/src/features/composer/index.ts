// What the other features use of this one; they import it from here only.
export { Composer, fillComposer } from './Composer';
export { StartScreen } from './StartScreen';
export { GONE_FILE, chipIsGone } from './attachments';
export {
  DONT_KNOW,
  SUBJECT_SECTION_ANSWER,
  asksSubjectSection,
  composeAnswers,
  detectIntent,
  detectLength,
  detectUseThat,
  type ChipAnswer,
  type Intent,
} from './requests';
export { cleanActivityNames } from './starters';
export { composerRoad } from './route';
