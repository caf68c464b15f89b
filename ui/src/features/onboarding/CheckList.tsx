// A provider's check list in the connect step. While the sheet's check runs the first step runs
// and the others wait; afterwards the leading done steps are revealed one every 400 ms (at once
// under reduced motion). The caller mounts a fresh list for every check, so each reveal starts
// from the beginning.
import { useEffect, useState, type ReactNode } from 'react';
import { REVEAL_STEP_MS, leadingDone, shownStates, type CheckStep, type StepState } from './checkList';

const STATE_TEXT: Readonly<Record<StepState, string>> = {
  done: '✓',
  run: '확인하는 중…',
  wait: '대기',
  need: '할 일',
};

const reducedMotion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;

export function CheckList(props: { steps: CheckStep[]; checking: boolean; extra: (step: CheckStep) => ReactNode }) {
  const states = props.steps.map((step) => step.state);
  const leading = leadingDone(states);
  const [reduced] = useState(reducedMotion);
  const [revealed, setRevealed] = useState(() => (reduced ? leading : 0));
  useEffect(() => {
    if (props.checking || revealed >= leading) return;
    const timer = setTimeout(() => setRevealed((n) => n + 1), reduced ? 0 : REVEAL_STEP_MS);
    return () => clearTimeout(timer);
  }, [props.checking, revealed, leading, reduced]);

  const shown = shownStates(states, props.checking, revealed);
  return (
    <ol className="check-list">
      {props.steps.map((step, index) => {
        const state = shown[index] ?? step.state;
        return (
          <li key={step.title} className={`check-step ${state}`}>
            <span className="check-state" aria-label={STATE_TEXT[state]}>
              {STATE_TEXT[state]}
            </span>
            <div className="check-body">
              <strong>{step.title}</strong>
              {step.detail && <p className="hint">{step.detail}</p>}
              {step.state !== 'done' && props.extra(step)}
            </div>
          </li>
        );
      })}
    </ol>
  );
}
