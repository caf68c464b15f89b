// The two questions a roster paste may ask before anything changes: rows whose number belongs to
// a known student of another name (the conflict box), and students a replacing roster would take
// out of the class (the leaving box). The grade picker for rows pasted without a grade sits here
// too, since the class step and the roster field share it.

export interface ConflictBoxProps {
  lines: readonly string[];
  note: string;
  busy: boolean;
  onSkip: () => void;
  onFix: () => void;
}

export function ConflictBox({ lines, note, busy, onSkip, onFix }: ConflictBoxProps) {
  return (
    <div className="roster-box" role="alert">
      <p>
        <b>이미 있는 학생과 이름이 다른 줄이 있어요.</b> 교과 반 명단으로는 학생 이름을 바꾸지 않아요.
      </p>
      <ul className="roster-box-lines">
        {lines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <p className="fine">{`명단이 틀렸으면 고친 뒤 다시 눌러 주세요. ${note}`}</p>
      <div className="row-buttons">
        <button type="button" className="btn" disabled={busy} onClick={onSkip}>
          이 줄은 다른 학생이에요(건너뛰기)
        </button>
        <button type="button" className="btn ghost" onClick={onFix}>
          명단 고치기
        </button>
      </div>
    </div>
  );
}

export interface LeavingBoxProps {
  lines: readonly string[];
  busy: boolean;
  onRemove: () => void;
  onCancel: () => void;
}

export function LeavingBox({ lines, busy, onRemove, onCancel }: LeavingBoxProps) {
  return (
    <div className="roster-box" role="alert">
      <p>{`이 명단으로 바꾸면 ${lines.length}명이 이 반에서 빠져요. 학생과 그 기록은 지우지 않아요.`}</p>
      <ul className="roster-box-lines">
        {lines.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      <div className="row-buttons">
        <button type="button" className="btn danger" disabled={busy} onClick={onRemove}>
          빼고 바꾸기
        </button>
        <button type="button" className="btn ghost" onClick={onCancel}>
          그만두기
        </button>
      </div>
    </div>
  );
}

export interface GradePickerProps {
  grade: number | undefined;
  onPick: (grade: number | undefined) => void;
}

export function GradePicker({ grade, onPick }: GradePickerProps) {
  return (
    <label className="grade-picker">
      반, 번호, 이름 세 칸만 붙였으면 학년:{' '}
      <select
        className="field"
        value={grade === undefined ? '' : String(grade)}
        onChange={(e) => onPick(e.target.value === '' ? undefined : Number(e.target.value))}
      >
        <option value="">고르기</option>
        {[1, 2, 3].map((g) => (
          <option key={g} value={g}>{`${g}학년`}</option>
        ))}
      </select>
    </label>
  );
}
