// The compact usage widget of the AI status pill: the plan line with its refresh, and a small bar
// per usage row with a known percent ("full" from 95 %, "high" from 80 %). Its hover text says
// how old the figures are and when each row fills up again.
import type { ProviderStatus } from '../../bridge/records';
import { FreeBadge } from './FreeBadge';
import { compactHover, compactRows, gaugeRows, planName } from './usageTexts';

export function UsageWidget(props: { status: ProviderStatus; busy: boolean; onRefresh?: () => void }) {
  const { status } = props;
  const now = Date.now();
  const plan = planName(status);
  const rows = compactRows(gaugeRows(status, now));
  const showPlan = !(status.id === 'gemini-api' && plan === null);
  return (
    <div className="usage-widget" aria-label="사용량" role="group" title={compactHover(status, now) || undefined}>
      {showPlan && (
        <div className="usage-plan">
          <span>{plan ?? '요금제 확인 불가'}</span>
          {status.free === true && <FreeBadge />}
          {props.onRefresh && (
            <button
              type="button"
              className="link small"
              disabled={props.busy}
              aria-busy={props.busy}
              aria-label="사용량 새로 고침"
              title="사용량 새로 고침"
              onClick={props.onRefresh}
            >
              ↻
            </button>
          )}
        </div>
      )}
      {rows.length === 0 ? (
        <p className="usage-none">사용량 정보 없음</p>
      ) : (
        rows.map((row) => (
          <div key={row.label} className={`usage-row${row.mark ? ` ${row.mark}` : ''}`}>
            <span className="usage-label">{row.label}</span>
            <span className="usage-bar">
              <span style={{ width: `${row.percent}%` }} />
            </span>
            <span className="usage-percent">{row.percent}%</span>
          </div>
        ))
      )}
    </div>
  );
}
