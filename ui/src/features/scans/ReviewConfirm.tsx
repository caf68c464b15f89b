// The step `confirm`: the owner table "누구 쪽", the masked pictures "가린 모습", the summary of
// what leaves and "보내기".
import { candidateLabel, choiceOf, lookWaitCount, pagesLabel } from './confirmPlan';
import {
  backToReport,
  chooseView,
  dropWide,
  lookFurther,
  pickFromRoster,
  pickOwner,
  planOf,
  sendBatch,
  showAllOwners,
} from './scanReview';
import type { ReviewUi } from './reviewStore';
import type { ScanGroup } from './reviewTypes';

const NONE = '';
const EXCLUDE = '__exclude';
const ROSTER = '__roster';

function Crop({ image }: { image?: string }) {
  return image ? <img className="scan-crop" src={`data:image/jpeg;base64,${image}`} alt="" /> : <span>(빈칸)</span>;
}

function OwnerPicker({ ui, group }: { ui: ReviewUi; group: ScanGroup }) {
  const choice = choiceOf(ui.choices, group);
  const current = choice.exclude ? EXCLUDE : (choice.studentId ?? NONE);
  const fromRoster = ui.pickFromRoster === group.index;
  const entries: { value: string; label: string }[] = [];
  if (fromRoster) {
    for (const s of ui.roster) entries.push({ value: s.id, label: `${s.no}번 ${s.name}` });
  } else {
    for (const c of group.candidates ?? [])
      entries.push({ value: c.studentId, label: candidateLabel(ui.roster, c.studentId, c.share) });
  }
  if (choice.studentId && !entries.some((e) => e.value === choice.studentId)) {
    const s = ui.roster.find((x) => x.id === choice.studentId);
    entries.unshift({ value: choice.studentId, label: s ? `${s.no}번 ${s.name}` : '명단에 없음' });
  }
  return (
    <select
      className="field scan-picker"
      aria-label={`${pagesLabel(group.pages)} 학생`}
      value={current}
      disabled={ui.busy}
      onChange={(e) => {
        const v = e.target.value;
        if (v === ROSTER) pickFromRoster(group.index);
        else if (v === EXCLUDE) void pickOwner(group.index, { exclude: true });
        else if (v === NONE) void pickOwner(group.index, null);
        else void pickOwner(group.index, { studentId: v });
      }}
    >
      {current === NONE && <option value={NONE} />}
      {entries.map((e) => (
        <option key={e.value} value={e.value}>
          {e.label}
        </option>
      ))}
      {!fromRoster && <option value={ROSTER}>명단에서 고르기…</option>}
      <option value={EXCLUDE}>이 쪽 빼기</option>
    </select>
  );
}

function WhoView({ ui, toCheck }: { ui: ReviewUi; toCheck: ScanGroup[] }) {
  const owned = ui.report.groups.filter((g) => g.status !== 'nobody');
  const rows = ui.whoAll ? owned : toCheck;
  return (
    <div className="scan-who">
      <table>
        <thead>
          <tr>
            <th>쪽</th>
            <th>학번 칸</th>
            <th>이름 칸</th>
            <th>이유</th>
            <th>학생</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((g) => (
            <tr key={g.index}>
              <td>{pagesLabel(g.pages)}</td>
              <td>
                <Crop image={g.numberCrop} />
              </td>
              <td>
                <Crop image={g.nameCrop} />
              </td>
              <td>{g.why ?? '확실'}</td>
              <td>
                <OwnerPicker ui={ui} group={g} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="btn ghost" onClick={() => showAllOwners(!ui.whoAll)}>
        {ui.whoAll ? '확인할 학생만' : '모두 보기'}
      </button>
    </div>
  );
}

function LookView({ ui, send, tagged }: { ui: ReviewUi; send: number[]; tagged: number }) {
  const waiting = ui.previews.length < lookWaitCount(tagged) && ui.fetching;
  const more = send.some((p) => !ui.asked.includes(p));
  return (
    <div className="scan-look">
      <div className="scan-looks">
        {ui.previews.map((p) => (
          <figure key={p.page} className="scan-look-page" data-page={p.page}>
            <img src={`data:image/jpeg;base64,${p.image}`} alt={p.who} />
            <figcaption>{p.who}</figcaption>
          </figure>
        ))}
      </div>
      {waiting && <p className="scan-hint">그리는 중…</p>}
      {more && (
        <button type="button" className="btn ghost" disabled={ui.fetching} onClick={lookFurther}>
          다음 쪽 보기
        </button>
      )}
    </div>
  );
}

export function ReviewConfirm({ ui }: { ui: ReviewUi }) {
  const plan = planOf(ui);
  const view = plan.views ? ui.view : 'look';
  return (
    <section className="scan-step">
      <h3>{plan.title}</h3>
      {plan.views && (
        <div className="chips" role="tablist" aria-label="보기">
          <button
            type="button"
            className="chip"
            role="tab"
            aria-selected={view === 'who'}
            onClick={() => chooseView('who')}
          >
            누구 쪽{plan.toCheck.length > 0 ? ` · ${plan.toCheck.length}` : ''}
          </button>
          <button
            type="button"
            className="chip"
            role="tab"
            aria-selected={view === 'look'}
            onClick={() => chooseView('look')}
          >
            가린 모습{plan.tagged.length > 0 ? ` · ${plan.tagged.length}` : ''}
          </button>
        </div>
      )}
      {view === 'who' ? (
        <WhoView ui={ui} toCheck={plan.toCheck} />
      ) : (
        <LookView ui={ui} send={plan.send} tagged={plan.tagged.length} />
      )}
      {plan.widePages.length > 0 && (
        <button type="button" className="btn ghost" disabled={ui.busy} onClick={() => void dropWide()}>
          많이 가린 {plan.widePages.length}쪽 빼기
        </button>
      )}
      <ul className="scan-summary">
        {plan.summary.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <div className="sheet-actions">
        <button type="button" className="btn ghost" onClick={backToReport}>
          뒤로
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={ui.busy || plan.send.length === 0}
          onClick={() => void sendBatch()}
        >
          보내기
        </button>
      </div>
    </section>
  );
}
