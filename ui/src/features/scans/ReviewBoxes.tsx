// The step "학번·이름 칸을 알려 주세요": the number and name cells drawn on the first page.
import { BoxDrawer, type DrawnBox } from './BoxDrawer';
import { chooseBoxTarget, clearFormBoxes, drawFormBox, findWithBoxes, setOddPages } from './scanReview';
import type { ReviewUi } from './reviewStore';

export function ReviewBoxes({ ui }: { ui: ReviewUi }) {
  const boxes: DrawnBox[] = [];
  if (ui.numberBox) boxes.push({ box: ui.numberBox, label: '학번', kind: 'number' });
  if (ui.nameBox) boxes.push({ box: ui.nameBox, label: '이름', kind: 'name' });
  return (
    <section className="scan-step">
      <h3>학번·이름 칸을 알려 주세요</h3>
      <p>학생이 학번·이름을 쓰는 칸을 끌어서 표시해 주세요.</p>
      <div className="chips" role="radiogroup" aria-label="표시할 칸">
        {(['number', 'name'] as const).map((t) => (
          <button
            key={t}
            type="button"
            className="chip"
            role="radio"
            aria-checked={ui.boxTarget === t}
            onClick={() => chooseBoxTarget(t)}
          >
            {t === 'number' ? '학번 칸' : '이름 칸'}
          </button>
        ))}
      </div>
      <BoxDrawer image={ui.markImage} label="첫 쪽" boxes={boxes} onBox={drawFormBox} />
      {ui.nameBox && !ui.numberBox && <p className="scan-hint">학번 칸이 없으면 이름 칸만.</p>}
      <label className="scan-tick">
        <input type="checkbox" checked={ui.oddPages} onChange={(e) => setOddPages(e.target.checked)} />
        학생마다 2쪽이에요 (홀수 쪽에만 칸이 있어요)
      </label>
      <div className="sheet-actions">
        <button type="button" className="btn ghost" onClick={clearFormBoxes}>
          다시 표시
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={!ui.nameBox || ui.busy}
          onClick={() => void findWithBoxes()}
        >
          이 칸으로 찾기
        </button>
      </div>
    </section>
  );
}
