// The question "누구 과제인가요?": a layer drawn from its own store at the sheets' level (not a
// sheet of the page store), so it can ask while any sheet is open. The file name and its pages,
// the offered choices (the first preselected), a student for "한 학생", the pages per student and
// the students who handed nothing in for "여러 학생" with the sum line, "시작" and "나중에".
import { useEffect, useMemo, useRef, useState } from 'react';
import type { StudentRecord } from '../../bridge/records';
import { SheetLayer } from '../../ui/SheetLayer';
import '../../ui/styles/scanRun.css';
import { answerAsk, useAsk, type Ask } from './askStore';
import {
  absentLabel,
  assignOf,
  canStart,
  clampPer,
  DEFAULT_PER,
  EMPTY_ROSTER,
  offeredChoices,
  sumLine,
  type AssignKind,
} from './whoSheet';

const TITLE = '누구 과제인가요?';
const studentLabel = (s: StudentRecord) => `${s.no}번 ${s.name}`;

function Question({ ask }: { ask: Ask }) {
  const choices = useMemo(() => offeredChoices(ask.pages), [ask.pages]);
  const [kind, setKind] = useState<AssignKind>(choices[0]?.kind ?? 'unknown');
  const [studentId, setStudentId] = useState<string | null>(null);
  const [perText, setPerText] = useState(String(DEFAULT_PER));
  const [absent, setAbsent] = useState<string[]>([]);
  const [absentOpen, setAbsentOpen] = useState(false);
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  const per = clampPer(perText, ask.pages);
  const answer = { kind, studentId, per, absent };
  const size = ask.roster.length;
  const startable = canStart(answer, size, ask.pages);
  const needsRoster = (kind === 'order' || kind === 'one') && size === 0;
  const sum = sumLine(size, absent.length, per, ask.pages);
  const tick = (id: string, on: boolean) =>
    setAbsent((now) => (on ? [...now.filter((x) => x !== id), id] : now.filter((x) => x !== id)));
  return (
    <SheetLayer label={TITLE} onCancel={() => answerAsk(null)} className="who-sheet small">
      <h2>{TITLE}</h2>
      <p className="who-file">
        <span>{`「${ask.name}」`}</span> <span>{`${ask.pages}쪽`}</span>
      </p>
      <div className="who-choices" role="radiogroup" aria-label={TITLE}>
        {choices.map((choice, i) => (
          <button
            key={choice.kind}
            ref={i === 0 ? first : undefined}
            type="button"
            role="radio"
            aria-checked={kind === choice.kind}
            className={`who-choice${kind === choice.kind ? ' on' : ''}`}
            data-kind={choice.kind}
            onClick={() => setKind(choice.kind)}
          >
            <span className="who-label">{choice.label}</span>
            <span className="who-explain">{choice.explain}</span>
          </button>
        ))}
      </div>
      {needsRoster ? <p className="who-warn">{EMPTY_ROSTER}</p> : null}
      {kind === 'one' && size > 0 ? (
        <label className="who-field">
          <span>학생 고르기</span>
          <select
            className="field"
            aria-label="학생 고르기"
            value={studentId ?? ''}
            onChange={(e) => setStudentId(e.target.value === '' ? null : e.target.value)}
          >
            <option value="">학생 고르기</option>
            {ask.roster.map((s) => (
              <option key={s.id} value={s.id}>
                {studentLabel(s)}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {kind === 'order' && size > 0 ? (
        <div className="who-order">
          <label className="who-field">
            <span>학생마다</span>
            <input
              className="field who-per"
              aria-label="학생마다"
              inputMode="numeric"
              value={perText}
              onChange={(e) => setPerText(e.target.value)}
              onBlur={() => setPerText(String(per))}
            />
            <span>쪽</span>
          </label>
          <button
            type="button"
            className="btn ghost small who-absent-toggle"
            aria-expanded={absentOpen}
            onClick={() => setAbsentOpen((open) => !open)}
          >
            {absentLabel(absent.length)}
          </button>
          {absentOpen ? (
            <ul className="who-absent" aria-label="안 낸 학생">
              {ask.roster.map((s) => (
                <li key={s.id}>
                  <label>
                    <input
                      type="checkbox"
                      checked={absent.includes(s.id)}
                      onChange={(e) => tick(s.id, e.target.checked)}
                    />
                    {studentLabel(s)}
                  </label>
                </li>
              ))}
            </ul>
          ) : null}
          <p className={`who-sum${sum.fine ? '' : ' warn'}`}>{sum.text}</p>
        </div>
      ) : null}
      <div className="sheet-actions">
        <button type="button" className="btn" disabled={!startable} onClick={() => answerAsk(assignOf(answer))}>
          시작
        </button>
        <button type="button" className="btn ghost" onClick={() => answerAsk(null)}>
          나중에
        </button>
      </div>
    </SheetLayer>
  );
}

export function WhoSheet() {
  const ask = useAsk();
  // A new question starts afresh.
  return ask ? <Question key={ask.id} ask={ask} /> : null;
}
