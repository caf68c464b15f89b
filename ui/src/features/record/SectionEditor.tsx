// The text editor of an open record section: the current text with its lint marks laid behind
// it, saved a second after the last key and kept as a version when the field is left; beneath
// it the byte gauge, the NEIS copy and the lint lines. While the teacher types, the field keeps
// its own text; otherwise it follows the store (a failed save leaves the typed text in place).
import { useEffect, useMemo, useRef, useState } from 'react';
import { getPageStore, usePage } from '../../store';
import { selectOpenClass } from '../classes';
import { draftKey } from '../drafts';
import type { SectionKey } from '../../bridge/records';
import { gauge, lintLines, lintMarks, markedPieces, recordLintContext } from '../../lib/recordView';

interface Props {
  studentId: string;
  sectionKey: SectionKey;
}

export function SectionEditor({ studentId, sectionKey }: Props) {
  const stored = usePage((s) => {
    const current = s.drafts[draftKey(studentId, sectionKey)]?.current;
    return typeof current === 'string' ? current : '';
  });
  // A typed text whose save was refused (the draft changed elsewhere) stays in the field.
  const kept = usePage((s) => s.keptTexts[draftKey(studentId, sectionKey)]);
  const limit = usePage((s) => s.sections[sectionKey].bytes);
  const label = usePage((s) => s.sections[sectionKey].label);
  // Compiled once when the page started (a compiled set cannot be compiled again).
  const rules = usePage((s) => s.lintRules);
  const settings = usePage((s) => s.settings);
  const cls = usePage(selectOpenClass);
  const busy = usePage((s) => {
    const key = s.studentChats[studentId];
    return key !== undefined && s.busy[key] !== undefined;
  });

  const [text, setText] = useState(stored);
  const typing = useRef(false);
  const latest = useRef(text);
  const backdrop = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (kept !== undefined) {
      setText(kept);
      latest.current = kept;
    } else if (!typing.current) {
      setText(stored);
      latest.current = stored;
    }
  }, [stored, kept]);

  // A field taken away while the teacher is in it (another student, the section closed) is left
  // like any other.
  useEffect(
    () => () => {
      if (typing.current) void getPageStore().getState().leaveDraftText(studentId, sectionKey, latest.current);
    },
    [studentId, sectionKey],
  );

  const context = useMemo(() => recordLintContext(settings, cls), [settings, cls]);
  const marks = useMemo(() => lintMarks(text, sectionKey, rules, context), [text, sectionKey, rules, context]);
  const lines = lintLines(marks);
  const size = gauge(text, limit);

  const change = (next: string) => {
    setText(next);
    latest.current = next;
    getPageStore().getState().typeDraftText(studentId, sectionKey, next);
  };
  const leave = () => {
    typing.current = false;
    void getPageStore().getState().leaveDraftText(studentId, sectionKey, latest.current);
  };

  return (
    <div className="record-editor" data-ctx="draft" data-student-id={studentId} data-section={sectionKey}>
      <div className="editor-box">
        <div ref={backdrop} className="editor-backdrop" aria-hidden="true">
          {markedPieces(text, marks).map((piece, index) =>
            piece.mark ? (
              <mark key={index} className={piece.mark.issue.severity === 'warn' ? 'lint-warn' : 'lint-err'}>
                {piece.text}
              </mark>
            ) : (
              <span key={index}>{piece.text}</span>
            ),
          )}
          {'\n'}
        </div>
        <textarea
          className="editor-field"
          aria-label={`${label} 글`}
          value={text}
          spellCheck={false}
          onFocus={() => {
            typing.current = true;
          }}
          onChange={(event) => change(event.target.value)}
          onBlur={leave}
          onScroll={(event) => {
            if (backdrop.current) backdrop.current.scrollTop = event.currentTarget.scrollTop;
          }}
        />
      </div>
      <div className="editor-foot">
        <span className={`gauge-text${size.over ? ' over' : ''}`} data-gauge={sectionKey}>
          {size.text}
        </span>
        <span className="editor-foot-gap" />
        <button
          type="button"
          className="btn small"
          onClick={() => void getPageStore().getState().copyToNeis(studentId, sectionKey)}
        >
          나이스로 복사
        </button>
        <button
          type="button"
          className="btn small ghost"
          disabled={stored === '' || busy}
          onClick={() => getPageStore().getState().askClearSection(studentId, sectionKey)}
        >
          비우기…
        </button>
      </div>
      {lines.errors && <p className="lint-line err">{lines.errors}</p>}
      {lines.warnings && <p className="lint-line warn">{lines.warnings}</p>}
    </div>
  );
}
