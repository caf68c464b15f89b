// What the other features use of this one; they import it from here only.
export { AiSettingsSection } from './AiSettingsSection';
export { ConnectionControl } from './ConnectionControl';
export { KeyField } from './KeyField';
export { ProblemHelp } from './ProblemHelp';
export { ProviderMark } from './ProviderMark';
export { StatusPill } from './StatusPill';
export { currentChoice } from './connectionSlice';
export {
  EFFORT_LABELS,
  MODEL_MODES,
  baseUrlOf,
  modelButtonLabel,
  modelFamilies,
  modelLabel,
  providerMark,
  serviceLabel,
  versionOf,
} from './modelChoice';
export {
  canChat,
  defaultProviderOf,
  hasSetupRun,
  isConnected,
  needsProblemHelp,
  providerLabel,
  setupName,
  signedInAccount,
  statusOf,
} from './providerState';
export { isActive } from './setupRun';
