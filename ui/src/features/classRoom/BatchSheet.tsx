// The batch-drafting sheet ("batch"): before the start the section chips, the three groups of the
// class for that section, the overwrite tick, the call estimate and "시작"; while running and
// after, the progress, the students not written, stop and close, and the students skipped for
// lack of records.
import type { StudentRecord } from '../../bridge/records';
import { classSections } from '../../lib/sections';
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';
import { selectOpenClass } from '../classes';
import {
  batchEstimate,
  batchList,
  endLine,
  failedLine,
  GOES_ON,
  groupNames,
  NEED_NOTE,
  OVERWRITE_LABEL,
  progressLine,
  progressShare,
  READY_NOTE,
} from './batchPlan';
import { readinessOf, type BatchState } from './batchSlice';
import '../../ui/styles/classes.css';
import '../../ui/styles/classwide.css';

const close = () => getPageStore().getState().closeSheet();

function BeforeStart({ batch }: { batch: BatchState }) {
  const store = getPageStore();
  const cls = usePage(selectOpenClass);
  const sections = usePage((s) => s.sections);
  // The groups follow the class's students, notes, files and drafts: the sheet listens to who is
  // in which group and reads the groups from the store.
  usePage((s) =>
    Object.values(readinessOf(s, batch.sec))
      .map((group: StudentRecord[]) => group.map((x) => `${x.id}:${x.name}`).join(','))
      .join('|'),
  );
  const readiness = readinessOf(store.getState(), batch.sec);
  const n = batchList(readiness, batch.overwrite).length;
  return (
    <>
      <div className="sheet-head">
        <h2>반 전체 한 번에 초안</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <div className="chips" role="group" aria-label="영역">
        {classSections(cls).map((key) => (
          <button
            key={key}
            type="button"
            className="chip"
            aria-pressed={batch.sec === key}
            onClick={() => store.getState().setBatchSection(key)}
          >
            {sections[key].short}
          </button>
        ))}
      </div>
      <section className="sheet-section batch-group batch-ready">
        <h3>바로 쓸 수 있음 {readiness.ready.length}명</h3>
        <p>{groupNames(readiness.ready)}</p>
        <p className="hint">{READY_NOTE}</p>
      </section>
      <section className="sheet-section batch-group batch-need">
        <h3>인터뷰 필요 {readiness.need.length}명</h3>
        <p>{groupNames(readiness.need)}</p>
        <p className="hint">{NEED_NOTE}</p>
      </section>
      <section className="sheet-section batch-group batch-has">
        <h3>이미 글이 있음 {readiness.has.length}명</h3>
        <p>{groupNames(readiness.has)}</p>
        {readiness.has.length > 0 && (
          <label className="check-line">
            <input
              type="checkbox"
              checked={batch.overwrite}
              onChange={(e) => store.getState().setBatchOverwrite(e.target.checked)}
            />
            {OVERWRITE_LABEL}
          </label>
        )}
      </section>
      <p className="batch-estimate">{batchEstimate(n)}</p>
      <div className="sheet-actions">
        <button
          type="button"
          className="btn primary"
          disabled={n === 0}
          onClick={() => void store.getState().runBatch()}
        >
          시작
        </button>
      </div>
    </>
  );
}

function Progress({ batch }: { batch: BatchState }) {
  const store = getPageStore();
  const short = usePage((s) => s.sections[batch.sec]?.short ?? batch.sec);
  const name = (id: string) => batch.names[id] ?? '';
  const view = {
    done: batch.done.length,
    total: batch.list.length,
    current: batch.running && batch.cur ? name(batch.cur) : null,
    failed: batch.failed.map(name),
    halt: batch.halt,
  };
  const failed = failedLine(view);
  const pickStudent = async (id: string) => {
    const state = store.getState();
    state.closeSheet();
    state.closePanel();
    if (state.classId !== batch.classId) await state.openClass(batch.classId, id);
    else await state.selectStudent(id);
  };
  return (
    <>
      <div className="sheet-head">
        <h2>반 전체 {short} 초안</h2>
        {!batch.running && (
          <button type="button" className="btn ghost" onClick={close}>
            닫기
          </button>
        )}
      </div>
      <div
        className="batch-bar"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={view.total}
        aria-valuenow={view.done}
      >
        <span style={{ width: `${progressShare(view.done, view.total) * 100}%` }} />
      </div>
      <p className="batch-count">{progressLine(view)}</p>
      {failed && <p className="warn batch-failed">{failed}</p>}
      {batch.running ? (
        <>
          <div className="sheet-actions">
            <button
              type="button"
              className="btn"
              disabled={batch.stopRequested}
              onClick={() => void store.getState().stopBatch()}
            >
              멈추기
            </button>
            <button type="button" className="btn ghost" onClick={close}>
              닫고 계속 쓰기
            </button>
          </div>
          <p className="hint">{GOES_ON}</p>
        </>
      ) : (
        <>
          <p className="batch-end">{endLine(batch.stopped, view.done)}</p>
          {batch.need.length > 0 && (
            <section className="sheet-section batch-skipped">
              <h3>기록이 없어 건너뛴 학생 {batch.need.length}명</h3>
              <div className="chips">
                {batch.need.map((id) => (
                  <button key={id} type="button" className="chip" onClick={() => void pickStudent(id)}>
                    {name(id)}
                  </button>
                ))}
              </div>
            </section>
          )}
          <div className="sheet-actions">
            <button type="button" className="btn" onClick={close}>
              닫기
            </button>
          </div>
        </>
      )}
    </>
  );
}

export function BatchSheet() {
  const batch = usePage((s) => s.batch);
  if (!batch) return null;
  const started = batch.running || batch.finished;
  return (
    // Escape or a click beside the card closes the sheet; a running batch goes on.
    <SheetLayer label="반 전체 초안" onCancel={close} className="roster-sheet batch-sheet">
      {started ? <Progress batch={batch} /> : <BeforeStart batch={batch} />}
    </SheetLayer>
  );
}
