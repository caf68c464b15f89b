// The replace sheet "바꾸기": a word of the students' record texts replaced by another, for the
// whole class or the student of the view, in every section or one, with every place shown and
// chosen until the teacher unticks it.
import { useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { classSections } from '../../lib/sections';
import { getPageStore, usePage } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { SheetLayer } from '../../ui/SheetLayer';
import { selectOpenClass } from '../classes';
import { draftKey } from '../drafts';
import { replaceEntries, replaceHits } from './replaceHits';
import '../../ui/styles/search.css';

const ALL_SECTIONS = '';

export function ReplaceSheet() {
  const store = getPageStore();
  const { students, drafts, sections, cls, student, saving } = usePage(
    useShallow((s) => ({
      students: s.students,
      drafts: s.drafts,
      sections: s.sections,
      cls: selectOpenClass(s),
      student: s.view === 'student' ? (s.students.find((st) => st.id === s.selectedStudentId) ?? null) : null,
      saving: s.replaceSaving,
    })),
  );
  const [find, setFind] = useState('');
  const [replacement, setReplacement] = useState('');
  const [onlyStudent, setOnlyStudent] = useState(false);
  const [section, setSection] = useState(ALL_SECTIONS);
  const [unticked, setUnticked] = useState<ReadonlySet<string>>(new Set());

  const classSectionList = useMemo(
    () => classSections(cls).map((key) => ({ key, label: sections[key]?.label ?? key })),
    [cls, sections],
  );
  const scopeStudent = onlyStudent && student ? student : null;
  const entries = useMemo(
    () =>
      replaceEntries(
        scopeStudent ? [scopeStudent] : students,
        classSectionList.filter((s) => section === ALL_SECTIONS || s.key === section),
        (studentId, sec) => drafts[draftKey(studentId, sec)]?.current ?? '',
      ),
    [scopeStudent, students, classSectionList, section, drafts],
  );
  const hits = useMemo(() => (find === '' ? [] : replaceHits(entries, find)), [entries, find]);
  const chosen = hits.filter((hit) => !unticked.has(hit.id));
  const same = find === replacement;

  const count =
    find === '' && replacement === ''
      ? ''
      : same
        ? '찾을 말과 바꿀 말이 같아요.'
        : hits.length > 0
          ? `${hits.length}곳 찾음 · ${chosen.length}곳 바꿈`
          : find === ''
            ? ''
            : '찾은 곳이 없어요.';
  const close = () => store.getState().closeSheet();
  const flipAll = () => setUnticked(chosen.length > 0 ? new Set(hits.map((hit) => hit.id)) : new Set());
  const tick = (id: string, on: boolean) =>
    setUnticked((before) => {
      const next = new Set(before);
      if (on) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <SheetLayer label="바꾸기" onCancel={close} className="replace-sheet">
      <div className="sheet-head">
        <h2>바꾸기</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <p className="hint">학생들의 학교생활기록부 글에서 낱말을 찾아 바꿔요. 바꾼 글은 새 버전으로 남아요.</p>
      <div className="replace-fields">
        <label className="field-label">
          찾을 말
          <input
            className="field"
            value={find}
            autoFocus
            onChange={(e) => {
              setFind(e.target.value);
              // A new find text chooses every place again.
              setUnticked(new Set());
            }}
          />
        </label>
        <label className="field-label">
          바꿀 말
          <input className="field" value={replacement} onChange={(e) => setReplacement(e.target.value)} />
        </label>
      </div>
      <div className="replace-scope">
        <div className="chips" role="radiogroup" aria-label="범위">
          <button
            type="button"
            className="chip"
            role="radio"
            aria-checked={!scopeStudent}
            onClick={() => setOnlyStudent(false)}
          >
            반 전체 학생
          </button>
          <button
            type="button"
            className="chip"
            role="radio"
            aria-checked={scopeStudent !== null}
            disabled={!student}
            title={student ? undefined : '학생 대화에서 고를 수 있어요.'}
            onClick={() => setOnlyStudent(true)}
          >
            {student ? `${student.name} 학생만` : '이 학생만'}
          </button>
          {!student && <span className="hint">학생 대화에서 고를 수 있어요.</span>}
        </div>
        <ListPicker
          label="항목"
          value={section}
          small
          entries={[
            { value: ALL_SECTIONS, label: '모든 항목' },
            ...classSectionList.map((s) => ({ value: s.key, label: s.label })),
          ]}
          onPick={setSection}
        />
      </div>
      <div className="replace-count-row">
        <p className="replace-count" role="status">
          {count}
        </p>
        {hits.length > 0 && (
          <button type="button" className="btn small ghost" onClick={flipAll}>
            {chosen.length > 0 ? '모두 빼기' : '모두 고르기'}
          </button>
        )}
      </div>
      <ul className="replace-hits" aria-label="바꿀 곳">
        {hits.map((hit) => (
          <li key={hit.id}>
            <label className="replace-hit">
              <input type="checkbox" checked={!unticked.has(hit.id)} onChange={(e) => tick(hit.id, e.target.checked)} />
              <span className="hit-source">{`${hit.name} · ${hit.secLabel}`}</span>
              <span className="hit-snippet">
                {hit.before}
                <del>{hit.match}</del>
                {replacement !== '' && <ins>{replacement}</ins>}
                {hit.after}
              </span>
            </label>
          </li>
        ))}
      </ul>
      <div className="sheet-actions">
        <button
          type="button"
          className="btn primary"
          disabled={saving || same || find === '' || chosen.length === 0}
          onClick={() => void store.getState().replaceInDrafts(find, replacement, chosen)}
        >
          바꾸기
        </button>
        <button type="button" className="btn ghost" onClick={close}>
          그만두기
        </button>
      </div>
    </SheetLayer>
  );
}
