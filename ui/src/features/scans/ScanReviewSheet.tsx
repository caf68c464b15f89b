// The sheet "스캔 살펴보기" (sheet "scan"): the review of one finished scan, step by step.
import { useEffect, useRef } from 'react';
import { SheetLayer } from '../../ui/SheetLayer';
import { ReviewAreas } from './ReviewAreas';
import { ReviewBoxes } from './ReviewBoxes';
import { ReviewConfirm } from './ReviewConfirm';
import { ReviewCard, ReviewChecks, ReviewReport } from './ReviewReport';
import { useReview } from './reviewStore';
import { closeScanReview, startMarking } from './scanReview';
import '../../ui/styles/scanReview.css';

export const REVIEW_TITLE = '스캔 살펴보기';

export function ScanReviewSheet() {
  const ui = useReview((s) => s.ui);
  // The focus moves into the sheet, so Escape reaches it.
  const closer = useRef<HTMLButtonElement>(null);
  useEffect(() => closer.current?.focus(), []);
  return (
    <SheetLayer label={REVIEW_TITLE} onCancel={closeScanReview} className="scan-review">
      <div className="sheet-head">
        <h2>{REVIEW_TITLE}</h2>
        <button ref={closer} type="button" className="btn ghost" aria-label="살펴보기 닫기" onClick={closeScanReview}>
          닫기
        </button>
      </div>
      {ui && <p className="scan-file">{ui.name}</p>}
      {ui?.step === 'boxes' && <ReviewBoxes ui={ui} />}
      {ui?.step === 'areas' && <ReviewAreas ui={ui} />}
      {ui?.step === 'report' && <ReviewReport ui={ui} />}
      {ui?.step === 'confirm' && <ReviewConfirm ui={ui} />}
      {ui?.step === 'stop' && (
        <section className="scan-step">
          <ReviewChecks checks={ui.checks} />
          <ReviewCard card={{ title: ui.stop?.title || '보내지 않았어요', text: ui.stop?.body, warn: true }} />
          <div className="sheet-actions">
            {ui.unreadable.length > 0 && (
              <button type="button" className="btn ghost" onClick={startMarking}>
                가릴 곳 표시
              </button>
            )}
            <button type="button" className="btn primary" onClick={closeScanReview}>
              닫기
            </button>
          </div>
        </section>
      )}
    </SheetLayer>
  );
}
