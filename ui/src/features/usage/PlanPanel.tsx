// The plan panel of the settings ("요금제와 사용량"): the plan name with the Free badge and how old
// the figures are, one gauge per usage window or credit limit, the fine lines of credits without
// a limit and the link to the vendor's usage page. Its clock moves every 30 seconds.
import { useEffect, useState } from 'react';
import type { ProviderStatus } from '../../bridge/records';
import { getPageStore } from '../../store';
import { FreeBadge } from './FreeBadge';
import { checkedAgo, creditsWithoutLimit, fineLines, gaugeRows, planName } from './usageTexts';

const CLOCK_MS = 30_000;

export function PlanPanel(props: { status: ProviderStatus; busy: boolean; onRefresh?: () => Promise<void> }) {
  const { status } = props;
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  const refresh = props.onRefresh;
  const ago = checkedAgo(status, now);
  const url = status.usageUrl;
  return (
    <div className="plan-panel" aria-label="요금제와 사용량" role="group">
      <h4>요금제와 사용량</h4>
      <div className="plan-head">
        <strong>{planName(status) ?? '요금제 확인 불가'}</strong>
        {status.free === true && <FreeBadge />}
        {ago && <span className="hint">{ago}</span>}
        {refresh && (
          <button
            type="button"
            className="btn small"
            disabled={props.busy}
            aria-busy={props.busy}
            onClick={() => void refresh().then(() => setNow(Date.now()))}
          >
            사용량 새로 고침
          </button>
        )}
      </div>
      {gaugeRows(status, now).map((row) => (
        <div key={row.label} className="plan-gauge">
          <div className="plan-gauge-head">
            <span>{row.label}</span>
            <span>{row.percent === null ? '–' : `${row.percent}%`}</span>
          </div>
          <div
            className={`plan-bar${row.percent === null ? ' unknown' : row.percent >= 80 ? ' high' : ''}`}
            role="img"
            aria-label={row.percent === null ? '알 수 없음' : `${row.percent}% 사용`}
          >
            <span style={{ width: `${row.percent ?? 0}%` }} />
          </div>
          {row.reset && <p className="hint">{row.reset}</p>}
        </div>
      ))}
      {creditsWithoutLimit(status) &&
        fineLines(status, now).map((line) => (
          <p key={line} className="hint">
            {line}
          </p>
        ))}
      {url && (
        <button type="button" className="link small" onClick={() => void getPageStore().getState().openAddress(url)}>
          사이트에서 자세히 보기
        </button>
      )}
    </div>
  );
}
