// The step "가릴 곳을 표시해 주세요 · {page}쪽": boxes over an unreadable page that are painted in.
import { BoxDrawer } from './BoxDrawer';
import { addArea, clearAreas, dropUnreadable, markAndGoOn } from './scanReview';
import type { ReviewUi } from './reviewStore';

export function ReviewAreas({ ui }: { ui: ReviewUi }) {
  return (
    <section className="scan-step">
      <h3>가릴 곳을 표시해 주세요 · {ui.markPage}쪽</h3>
      <p>이름·학번이 보이는 곳을 끌어서 표시해 주세요.</p>
      <BoxDrawer
        image={ui.markImage}
        label={`${ui.markPage}쪽`}
        boxes={ui.areas.map((box) => ({ box }))}
        onBox={addArea}
      />
      <div className="sheet-actions">
        <button type="button" className="btn ghost" onClick={clearAreas}>
          다시 표시
        </button>
        <button type="button" className="btn ghost" disabled={ui.busy} onClick={() => void dropUnreadable()}>
          이 쪽 빼기
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={ui.areas.length === 0 || ui.busy}
          onClick={() => void markAndGoOn()}
        >
          표시한 곳 가리고 계속
        </button>
      </div>
    </section>
  );
}
