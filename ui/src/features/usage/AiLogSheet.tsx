// The AI usage log sheet ("AI 사용 기록"): one month of the core's log at a time, newest line
// first, without student names. The month starts at the current one and never moves past it.
import { useEffect, useMemo, useState } from 'react';
import { formatFullDateTime } from '../../lib/format';
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';
import { logReader, type LogView } from './aiLogReader';
import { monthLabel, monthOf, providerName, resultText, shiftMonth } from './aiLogTexts';
import '../../ui/styles/settings.css';

export function AiLogSheet() {
  const sections = usePage((s) => s.sections);
  const [current] = useState(() => monthOf(new Date()));
  const [month, setMonth] = useState(current);
  const [view, setView] = useState<LogView>({ month: current, phase: 'reading' });
  const reader = useMemo(() => logReader((asked) => getPageStore().getState().readAiLog(asked), setView), []);
  useEffect(() => () => reader.close(), [reader]);
  useEffect(() => {
    void reader.read(month);
  }, [reader, month]);

  const close = () => getPageStore().getState().closeSheet();
  const shown = view.month === month ? view : ({ month, phase: 'reading' } as LogView);
  const label = (key: string | undefined) =>
    key && Object.hasOwn(sections, key) ? (sections[key as keyof typeof sections]?.label ?? '대화') : '대화';

  return (
    <SheetLayer label="AI 사용 기록" onCancel={close} className="ailog-sheet">
      <div className="sheet-head">
        <h2>AI 사용 기록</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <p className="hint">학생 이름은 남기지 않아요.</p>
      <div className="ailog-month">
        <button
          type="button"
          className="btn ghost"
          aria-label="이전 달"
          onClick={() => setMonth(shiftMonth(month, -1))}
        >
          ‹
        </button>
        <b>{monthLabel(month)}</b>
        <button
          type="button"
          className="btn ghost"
          aria-label="다음 달"
          disabled={month >= current}
          onClick={() => setMonth(shiftMonth(month, 1))}
        >
          ›
        </button>
        {shown.phase === 'read' && <span className="ailog-count">{shown.entries.length}건</span>}
      </div>
      {shown.phase === 'reading' && <p className="hint">읽는 중…</p>}
      {shown.phase === 'failed' && <p className="error-text">{shown.message}</p>}
      {shown.phase === 'read' && shown.entries.length === 0 && <p className="hint">기록 없음</p>}
      {shown.phase === 'read' && shown.entries.length > 0 && (
        <table className="ailog-table">
          <thead>
            <tr>
              <th>때</th>
              <th>AI</th>
              <th>항목</th>
              <th>가린 이름</th>
              <th>결과</th>
            </tr>
          </thead>
          <tbody>
            {shown.entries.map((entry, index) => {
              const result = resultText(entry);
              return (
                <tr key={`${entry.requestId ?? ''}-${entry.at}-${index}`}>
                  <td>{formatFullDateTime(entry.at)}</td>
                  <td title={entry.model}>{providerName(entry.providerId)}</td>
                  <td>{label(entry.sectionKey)}</td>
                  <td>{entry.replacementCount ?? 0}곳</td>
                  <td className={result.bad ? 'bad' : undefined}>{result.text}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </SheetLayer>
  );
}
