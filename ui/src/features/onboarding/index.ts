// What the other features use of this one; they import it from here only.
export { GuideSheet } from './GuideSheet';
export { OnboardingSheet } from './OnboardingSheet';
export { EXAMPLE_NAMES } from './exampleClass';
