// The help of a provider's problem: its steps as a numbered list and the link to its help page.
import type { ProviderProblem } from '../../bridge/records';
import { getPageStore } from '../../store';

export function ProblemHelp(props: { problem: ProviderProblem | undefined }) {
  const steps = Array.isArray(props.problem?.helpSteps) ? props.problem.helpSteps : [];
  const url = props.problem?.helpUrl;
  if (steps.length === 0 && !url) return null;
  return (
    <div className="problem-help">
      {steps.length > 0 && (
        <ol>
          {steps.map((step, index) => (
            <li key={index}>{step}</li>
          ))}
        </ol>
      )}
      {url && (
        <button type="button" className="link small" onClick={() => void getPageStore().getState().openAddress(url)}>
          도움말 열기
        </button>
      )}
    </div>
  );
}
