// The onboarding sheet's class step: a homeroom class, a subject class or a club from a pasted
// roster, or the example homeroom class. The creation itself is the store's `createClass`; this
// step only collects the fields and shows its answer (an error line or the conflict box).
import { useRef, useState } from 'react';
import {
  CLASS_KINDS,
  DEFAULT_HOMEROOM_NAME,
  homeroomNumbers,
  KIND_LABELS,
  type ClassKind,
} from '../../lib/classNaming';
import { parseRosterText } from '../../lib/parseRoster';
import { rosterPreview } from '../../lib/rosterMessages';
import { schoolYearOf } from './onboardingSlice';
import { usePage } from '../../store';
import { ConflictBox, GradePicker } from '../roster';

const MASKING_LINE =
  '학생 기록·초안·명단과 보관함 ‘예’ 파일은 이름을 가려서 보냅니다. 입력창에 직접 붙인 파일과 일반 대화는 그대로 갑니다.';

const HOMEROOM_HINT = '1\t김하린\n2\t이도윤\n3\t박서아';
const MIXED_HINT = '2\t1\t3\t김하린\n2\t3\t5\t이도윤\n2\t4\t12\t박서아';

export function ClassStep() {
  const onboarding = usePage((s) => s.onboarding);
  const classes = usePage((s) => s.classes);
  const createClass = usePage((s) => s.createClass);
  const patchOnboarding = usePage((s) => s.patchOnboarding);
  const closeSheet = usePage((s) => s.closeSheet);
  const schoolYear = usePage((s) => schoolYearOf(s.settings));

  const kind: ClassKind = onboarding.kind && CLASS_KINDS.includes(onboarding.kind) ? onboarding.kind : 'homeroom';
  const conflicts = onboarding.conflicts ?? [];
  const busy = onboarding.busy === true;
  const error = onboarding.error ?? null;

  const [homeroomName, setHomeroomName] = useState(DEFAULT_HOMEROOM_NAME);
  const [subject, setSubject] = useState('');
  const [mixedName, setMixedName] = useState('');
  const [roster, setRoster] = useState('');
  const [grade, setGrade] = useState<number | undefined>(undefined);
  const rosterField = useRef<HTMLTextAreaElement>(null);

  const homerooms = classes.filter((c) => c.kind === 'homeroom');
  // What the homeroom's name gives, shown under it so the teacher sees it before creating.
  const read = homeroomNumbers(homeroomName.trim() || DEFAULT_HOMEROOM_NAME, schoolYear);
  const mixed = kind !== 'homeroom';
  // What the paste gives, shown before the class is made: how many students, each line left out.
  const preview =
    roster.trim() === ''
      ? null
      : rosterPreview(
          parseRosterText(
            roster,
            mixed
              ? grade === undefined
                ? {}
                : { grade }
              : read.error === undefined
                ? { grade: read.grade, ban: read.ban }
                : {},
          ),
        );

  const create = (options: { example?: boolean; skipConflicts?: boolean } = {}) => {
    if (busy) return;
    void createClass({
      kind,
      name: mixed ? mixedName : homeroomName,
      subject: kind === 'subject' ? subject : undefined,
      grade: mixed ? grade : undefined,
      roster: options.example ? null : roster,
      skipConflicts: options.skipConflicts === true,
    });
  };

  const primary = kind === 'homeroom' ? '붙인 명단으로 시작' : kind === 'subject' ? '교과 반 만들기' : '동아리 만들기';

  return (
    <div className="class-step">
      <h2>반 만들기</h2>
      <div className="chips" role="group" aria-label="반 종류">
        {CLASS_KINDS.map((k) => (
          <button
            key={k}
            type="button"
            className="chip"
            aria-pressed={k === kind}
            onClick={() => patchOnboarding({ kind: k, error: null, conflicts: [] })}
          >
            {KIND_LABELS[k]}
          </button>
        ))}
      </div>

      {kind === 'homeroom' && (
        <>
          {homerooms.length > 0 && (
            <p className="warn">
              {`담임 반이 이미 있어요(「${homerooms.map((c) => c.name).join('」, 「')}」). 가르치는 과목이면 「교과 반」을 고르세요.`}
            </p>
          )}
          <p>
            「행동특성 및 종합의견」과 「창의적 체험활동상황」(자율·자치활동, 동아리활동, 진로활동)을 써요. 가르치는
            과목의 「과목별 세부능력 및 특기사항」은 교과 반에서 써요.
          </p>
          <label className="field-label">
            반 이름
            <input className="field" value={homeroomName} onChange={(e) => setHomeroomName(e.target.value)} />
          </label>
          {read.error === undefined ? (
            <p className="fine class-read">{`${schoolYear}학년도 ${read.grade}학년 ${read.ban}반으로 만들어요.`}</p>
          ) : (
            <p className="error-text class-read">{read.error}</p>
          )}
        </>
      )}
      {kind === 'subject' && (
        <>
          <p>가르치는 과목의 「과목별 세부능력 및 특기사항」을 써요. 여러 반 학생이 섞여도 돼요.</p>
          <label className="field-label">
            과목 이름
            <input
              className="field"
              placeholder="예: 문학, 공통국어1, 물리학Ⅰ"
              value={subject}
              onChange={(e) => setSubject(e.target.value)}
            />
          </label>
          <label className="field-label">
            반 이름 (비우면 「문학 · 2-1, 2-3」처럼 만들어요)
            <input className="field" value={mixedName} onChange={(e) => setMixedName(e.target.value)} />
          </label>
        </>
      )}
      {kind === 'club' && (
        <>
          <p>「동아리활동」을 써요. 여러 반 학생이 섞여도 돼요.</p>
          <label className="field-label">
            동아리 이름
            <input
              className="field"
              placeholder="예: 수학탐구부"
              value={mixedName}
              onChange={(e) => setMixedName(e.target.value)}
            />
          </label>
        </>
      )}

      <label className="field-label">
        {mixed
          ? '명단 붙이기 (학년, 반, 번호, 이름 네 칸을 복사해 붙여 넣으세요. 같은 학생은 담임 반 기록과 같은 학생으로 이어져요)'
          : '명단 붙이기 (엑셀이나 나이스에서 번호와 이름 두 칸을 복사해 붙여 넣으세요)'}
        <textarea
          ref={rosterField}
          className="field roster-text"
          rows={6}
          placeholder={mixed ? MIXED_HINT : HOMEROOM_HINT}
          value={roster}
          onChange={(e) => {
            setRoster(e.target.value);
            if (conflicts.length > 0) patchOnboarding({ conflicts: [] });
          }}
        />
      </label>
      {preview && (
        <div className="roster-preview" aria-live="polite">
          <p className="fine">{preview.read}</p>
          {preview.sameNames && <p className="fine">{preview.sameNames}</p>}
          {preview.unread.length > 0 && (
            <>
              <p className="warn">{`읽지 못한 줄 ${preview.unread.length}개: 고치면 반에 들어가요.`}</p>
              <ul className="roster-unread">
                {preview.unread.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}
      {mixed && <GradePicker grade={grade} onPick={setGrade} />}
      {mixed && conflicts.length > 0 && (
        <ConflictBox
          lines={conflicts}
          note="이 줄이 다른 학생이면 빼고 만들어요."
          busy={busy}
          onSkip={() => create({ skipConflicts: true })}
          onFix={() => {
            patchOnboarding({ conflicts: [] });
            rosterField.current?.focus();
          }}
        />
      )}
      {error && <p className="error-text">{error}</p>}

      <div className="row-buttons">
        {kind === 'homeroom' && (
          <button type="button" className="btn" disabled={busy} onClick={() => create({ example: true })}>
            예시 반으로 해 보기 (가상 학생 12명)
          </button>
        )}
        <button type="button" className="btn primary" disabled={busy} onClick={() => create()}>
          {primary}
        </button>
        {onboarding.reconnect && (
          <button type="button" className="btn ghost" disabled={busy} onClick={() => closeSheet()}>
            그만두기
          </button>
        )}
      </div>
      <p className="fine">
        {`${MASKING_LINE} 기록은 이 PC 안에만 저장됩니다.${kind === 'homeroom' ? ' 처음에는 예시 반으로 해 보시길 권해요.' : ''}`}
      </p>
    </div>
  );
}
