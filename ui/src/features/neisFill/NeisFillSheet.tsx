// The NEIS fill sheet ("나이스 양식 채우기"): the workbook, its area and the class it fills, the
// counts of the rows, the rows to settle with a student picker each, the students without text,
// the over-long texts with the tick that fills them anyway, the rows of students no longer
// enrolled, and "채워서 저장".
import { useMemo } from 'react';
import { formatNumber } from '../../lib/format';
import { getPageStore, usePage } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { SheetLayer } from '../../ui/SheetLayer';
import type { PickerEntry } from '../classes';
import { neisSheetRows } from './neisFillSlice';
import { baseName, classCandidates, neisCounts, NEIS_AREAS, rowsToConfirm } from './neisMatch';
import '../../ui/styles/classes.css';
import '../../ui/styles/classwide.css';

export const NO_FITTING_CLASS = '이 양식에 맞는 반이 없어요. 먼저 반을 만들어 주세요.';
const SKIP = '';

const close = () => getPageStore().getState().closeSheet();

export function NeisFillSheet() {
  const store = getPageStore();
  const neis = usePage((s) => s.neis);
  const sections = usePage((s) => s.sections);
  const { rows, limit } = useMemo(() => neisSheetRows(neis, sections), [neis, sections]);
  if (!neis) return null;
  const area = NEIS_AREAS[neis.tpl.kind];
  const candidates = classCandidates(neis.classes, neis.tpl.kind);
  const cls = candidates.find((c) => c.id === neis.classId) ?? null;
  const counts = neisCounts(rows);
  const confirm = rowsToConfirm(rows);
  const members = (cls?.memberIds ?? []).flatMap((id) => (neis.all[id] ? [neis.all[id]] : []));
  const studentEntries: PickerEntry[] = [
    { value: SKIP, label: '건너뛰기' },
    { separator: true },
    ...members.map((s) => ({ value: s.id, label: `${s.no}번 ${s.name}` })),
  ];
  const noText = rows.filter((r) => r.state === 'noText');
  const over = rows.filter((r) => r.overLimit);
  const out = rows.filter((r) => r.state === 'out');
  const state = store.getState();
  return (
    <SheetLayer label="나이스 양식 채우기" onCancel={close} className="roster-sheet neis-sheet">
      <div className="sheet-head">
        <h2>나이스 양식 채우기</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <dl className="neis-facts">
        <dt>파일</dt>
        <dd className="neis-file">{baseName(neis.path)}</dd>
        <dt>영역</dt>
        <dd className="neis-area">{area.label}</dd>
        <dt>반</dt>
        <dd className="neis-class">
          <ListPicker
            small
            label="채울 반"
            value={neis.classId}
            display={cls ? undefined : '반 고르기'}
            disabled={candidates.length === 0 || neis.saving}
            entries={candidates.map((c) => ({ value: c.id, label: c.name }))}
            onPick={(id) => void state.chooseClass(id)}
          />
        </dd>
      </dl>
      {candidates.length === 0 && <p className="warn neis-none">{NO_FITTING_CLASS}</p>}
      {cls && (
        <p className="neis-counts">
          채울 {counts.fill} · 글 없음 {counts.noText} · 한도 넘음 {counts.over} · 확인 필요 {counts.check}
        </p>
      )}
      {cls && confirm.length > 0 && (
        <section className="sheet-section neis-check">
          <h3>확인 필요 {confirm.length}</h3>
          <ul>
            {confirm.map((r) => (
              <li key={r.row} className="neis-row" data-row={r.row}>
                <span>
                  {r.label} {r.name}
                </span>
                <ListPicker
                  small
                  label={`${r.label} 학생`}
                  value={neis.picks[r.row] ?? r.studentId ?? SKIP}
                  entries={studentEntries}
                  disabled={neis.saving}
                  onPick={(id) => state.setPick(r.row, id)}
                />
              </li>
            ))}
          </ul>
        </section>
      )}
      {cls && noText.length > 0 && (
        <section className="sheet-section neis-notext">
          <h3>글 없음 {noText.length}</h3>
          <p>{noText.map((r) => r.name).join(', ')}</p>
        </section>
      )}
      {cls && over.length > 0 && (
        <section className="sheet-section neis-over">
          <h3>한도 넘음 {over.length}</h3>
          <ul>
            {over.map((r) => (
              <li key={r.row}>
                {r.name}{' '}
                <span className="hint">
                  ({formatNumber(r.bytes)} / {formatNumber(limit)}B)
                </span>
              </li>
            ))}
          </ul>
          <label className="check-line">
            <input type="checkbox" checked={neis.force} onChange={(e) => state.setForce(e.target.checked)} />
            그래도 넣기
          </label>
        </section>
      )}
      {cls && out.length > 0 && (
        <section className="sheet-section neis-out">
          <h3>재학 아님 {out.length}</h3>
          <p>{out.map((r) => r.name).join(', ')}</p>
        </section>
      )}
      <div className="sheet-actions">
        <button
          type="button"
          className="btn primary"
          disabled={counts.fill === 0 || neis.saving}
          onClick={() => void state.fillAndSave()}
        >
          채워서 저장
        </button>
      </div>
    </SheetLayer>
  );
}
