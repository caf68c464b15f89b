// The onboarding sheet: the AI step, the connect step and the class step. At the first run it
// cannot be dismissed (the store's closeSheet refuses) until the class step creates a class.
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';
import { AiStep } from './AiStep';
import { ClassStep } from './ClassStep';
import { ConnectStep } from './ConnectStep';

const LABELS = { ai: 'AI 연결', connect: 'AI 연결', class: '반 만들기' } as const;

export function OnboardingSheet() {
  const step = usePage((s) => s.onboarding.step);
  return (
    <SheetLayer
      label={LABELS[step]}
      onCancel={() => getPageStore().getState().closeSheet()}
      className="roster-sheet onboard-sheet"
    >
      {step === 'ai' && <AiStep />}
      {step === 'connect' && <ConnectStep />}
      {step === 'class' && <ClassStep />}
    </SheetLayer>
  );
}
