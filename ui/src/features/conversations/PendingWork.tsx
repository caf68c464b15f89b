// The pending element at the end of a busy conversation: the last finished lines of the job's
// trail, then the current line beside the AI ring ("AI · {service}") with the live text or, after
// a quiet while, a waiting phrase (a 500 ms clock). An agent's partial answer is shown like an
// answer; a drafting job is shown as a draft card with "멈추기".
import { useEffect, useState } from 'react';
import { getPageStore, usePage } from '../../store';
import { baseUrlOf, serviceLabel } from '../connection';
import { AnswerText } from './AnswerBody';
import { waitingView } from './trail';

const TICK_MS = 500;

function useClock(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => {
      if (!document.hidden) setNow(Date.now());
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

export function PendingWork({ chatKey }: { chatKey: string }) {
  const store = getPageStore();
  const entry = usePage((s) => s.busy[chatKey]);
  const provider = usePage((s) => s.settings?.ai?.defaultProvider ?? '');
  const baseUrl = usePage((s) => baseUrlOf(s.settings));
  const label = usePage((s) =>
    entry?.kind === 'draft' && entry.sectionKey
      ? (s.sections[entry.sectionKey as keyof typeof s.sections]?.label ?? '초안')
      : '초안',
  );
  const now = useClock(entry !== undefined);
  if (!entry) return null;
  const view = waitingView(entry, now);
  const via = serviceLabel(provider, entry.trail?.model ?? null, entry.trail?.effort ?? null, baseUrl);
  const lines = (
    <>
      {view.lines.map((line, i) => (
        <div key={i} className="trail-line done">
          {line}
        </div>
      ))}
      <div className="trail-line now">
        <span className="ai-ring" aria-label={`AI · ${via}`} title={`AI · ${via}`} />
        <span>{view.current || (entry.kind === 'draft' ? '쓰는 중…' : '')}</span>
      </div>
    </>
  );
  if (entry.kind === 'draft') {
    return (
      <div className="draft-card live pending" data-pending="">
        <div className="card-head">
          <span className="card-label">{label}</span>
        </div>
        {lines}
        <div className="card-actions">
          <button type="button" className="btn small" onClick={() => void store.getState().stopWork()}>
            멈추기
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="msg msg-ai pending" data-pending="">
      {entry.kind === 'agent' && entry.partial && (
        <AnswerText message={{ id: 'partial', at: '', role: 'ai', say: entry.partial }} />
      )}
      {lines}
    </div>
  );
}
