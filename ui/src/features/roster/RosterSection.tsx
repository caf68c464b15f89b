// The "학생 명단" part of the settings and class settings sheets: paste a roster to add to the
// open class or to replace its roster, with the store's questions (clashing names, students who
// would leave) shown in place until the text changes or the teacher answers.
import { useEffect, useRef, useState } from 'react';
import { usePage } from '../../store';
import type { PasteAnswer, PasteOptions } from './rosterSlice';
import { ConflictBox, GradePicker, LeavingBox } from './RosterBoxes';

const HOMEROOM_HINT = '1\t김하린\n2\t이도윤';
const MIXED_HINT = '2\t1\t3\t김하린\n2\t3\t5\t이도윤';

type Question = { kind: 'conflicts' | 'leaving'; lines: string[]; options: PasteOptions } | null;

export function RosterSection({ mixed, focus }: { mixed: boolean; focus: boolean }) {
  const count = usePage((s) => s.students.length);
  const pasteRoster = usePage((s) => s.pasteRoster);
  const [text, setText] = useState('');
  const [grade, setGrade] = useState<number | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [question, setQuestion] = useState<Question>(null);
  const area = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (!focus) return;
    area.current?.scrollIntoView({ block: 'center' });
    area.current?.focus();
  }, [focus]);

  const show = (answer: PasteAnswer, options: PasteOptions) => {
    if (answer === null) {
      setText('');
      setQuestion(null);
      return;
    }
    if (typeof answer === 'string') return setError(answer);
    if (answer.conflicts.length > 0) setQuestion({ kind: 'conflicts', lines: answer.conflicts, options });
    else setQuestion({ kind: 'leaving', lines: answer.leaving, options });
  };

  const run = async (options: PasteOptions) => {
    setBusy(true);
    setError(null);
    setQuestion(null);
    try {
      show(await pasteRoster(text, { ...options, grade: mixed ? grade : undefined }), options);
    } finally {
      setBusy(false);
    }
  };

  const label = mixed
    ? `학년, 반, 번호, 이름 네 칸을 붙여 넣으세요(여러 반이 섞여도 돼요). 지금 명단 ${count}명.`
    : `번호와 이름 두 칸을 붙여 넣으세요. 지금 명단 ${count}명.`;

  return (
    <section className="sheet-section" aria-label="학생 명단">
      <h3>학생 명단</h3>
      <label className="field-label">
        {label}
        <textarea
          ref={area}
          className="field roster-text"
          rows={5}
          placeholder={mixed ? MIXED_HINT : HOMEROOM_HINT}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setQuestion(null);
            setError(null);
          }}
        />
      </label>
      {mixed && <GradePicker grade={grade} onPick={setGrade} />}
      <div className="row-buttons">
        <button type="button" className="btn" disabled={busy} onClick={() => void run({})}>
          명단에 더하기
        </button>
        <button type="button" className="btn" disabled={busy} onClick={() => void run({ replace: true })}>
          이 명단으로 바꾸기
        </button>
      </div>
      {error && <p className="error-text">{error}</p>}
      {question?.kind === 'conflicts' && (
        <ConflictBox
          lines={question.lines}
          note="건너뛰면 이 줄만 빼고 넣어요. 그 번호로 반에 있던 학생은 그대로 있어요."
          busy={busy}
          onSkip={() => void run({ ...question.options, skipConflicts: true })}
          onFix={() => {
            setQuestion(null);
            area.current?.focus();
          }}
        />
      )}
      {question?.kind === 'leaving' && (
        <LeavingBox
          lines={question.lines}
          busy={busy}
          onRemove={() => void run({ ...question.options, removeOk: true })}
          onCancel={() => setQuestion(null)}
        />
      )}
    </section>
  );
}
