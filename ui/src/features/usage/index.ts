// What the other features use of this one; they import it from here only.
export { AiLogSheet } from './AiLogSheet';
export { FreeBadge } from './FreeBadge';
export { PlanPanel } from './PlanPanel';
export { UsageWidget } from './UsageWidget';
export { planName } from './usageTexts';
