// The class status panel ("반 현황") of the room view: per section the students with text and
// those ready to be written, the class's writing level, the students without records for the
// first section, and the class's files with their state.
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { ClassLevel } from '../../bridge/records';
import { classSections } from '../../lib/sections';
import { classWideLevel, WRITING_LEVELS } from '../../lib/writingLevels';
import { getPageStore, usePage } from '../../store';
import { ListPicker } from '../../ui/ListPicker';
import { selectOpenClass } from '../classes';
import { studentEvidence, type EvidenceNote } from '../record';
import { studentFileLines } from '../record';
import { classReadiness } from './readiness';
import { selectVisibleFiles } from '../files';

const NO_LEVEL = '';

function fileState(file: Record<string, unknown>, named: number): string {
  if (file.status === 'ok') return `학생 ${named}명${file.aiRead === true ? ' · AI가 읽음' : ''}`;
  if (file.status === 'needs-ai') return '아직 안 읽음';
  return typeof file.note === 'string' && file.note ? file.note : '읽지 못했어요';
}

export function ClassStatus({ narrow }: { narrow: boolean }) {
  const store = getPageStore();
  const cls = usePage(selectOpenClass);
  const { students, notes, materials, visible, texts, sections, draftOf } = usePage(
    useShallow((s) => ({
      students: s.students,
      notes: s.notes,
      materials: s.materials,
      visible: selectVisibleFiles(s),
      texts: s.materialTexts,
      sections: s.sections,
      draftOf: s.draftOf,
      // draftOf reads the drafts: the panel follows them.
      drafts: s.drafts,
    })),
  );
  const files = useMemo(
    () =>
      visible
        .filter((m) => typeof m.id === 'string')
        .map((m) => ({ id: m.id, name: typeof m.name === 'string' ? m.name : '' })),
    [visible],
  );
  const evidence = useMemo(() => {
    const byStudent = new Map(
      students.map((student) => [
        student.id,
        studentEvidence(notes as EvidenceNote[], student.id, studentFileLines(files, texts, student, students)),
      ]),
    );
    return (id: string) => byStudent.get(id) ?? studentEvidence([], id);
  }, [students, notes, files, texts]);
  if (!cls) return null;
  const keys = classSections(cls);
  const hasText = (studentId: string, sectionKey: string) => (draftOf(studentId, sectionKey)?.current ?? '') !== '';
  const first = keys[0]!;
  const firstNeed = classReadiness(students, first, hasText, evidence).need;
  const level = classWideLevel(cls, cls.memberIds);
  const named = (fileId: string) =>
    students.filter(
      (student) => studentFileLines([files.find((f) => f.id === fileId)!], texts, student, students).length > 0,
    ).length;
  const pick = (student: string) => {
    store.getState().closePanel();
    void store.getState().selectStudent(student);
  };
  return (
    <div className="class-status">
      <header className="record-head">
        <h2 className="record-title">반 현황</h2>
        {narrow && (
          <button type="button" className="link small" onClick={() => store.getState().closePanel()}>
            닫기
          </button>
        )}
      </header>
      <ul className="status-sections">
        {keys.map((key) => {
          const r = classReadiness(students, key, hasText, evidence);
          return (
            <li key={key} className="status-row">
              <span className="status-label">{sections[key].label}</span>
              <span className="status-count">
                글 {r.has.length} · 쓸 수 있음 {r.ready.length}
              </span>
            </li>
          );
        })}
      </ul>
      <div className="status-level">
        <span>반 전체 글 수준</span>
        <ListPicker
          small
          label="반 전체 글 수준"
          value={level === 'mixed' ? null : (level ?? NO_LEVEL)}
          display={level === 'mixed' ? '학생마다 다름' : undefined}
          entries={[
            { value: NO_LEVEL, label: '정하지 않음' },
            ...WRITING_LEVELS.map((l) => ({ value: l.key, label: l.label, tag: l.hint })),
          ]}
          onPick={(value) => void store.getState().setClassLevel(value === NO_LEVEL ? null : (value as ClassLevel))}
        />
      </div>
      <button type="button" className="btn small ghost" onClick={() => void store.getState().openNeisFill()}>
        나이스 양식 채우기
      </button>
      <div className="status-need">
        {firstNeed.length > 0 ? (
          <>
            <div>
              {sections[first].short} 기록이 없는 학생 {firstNeed.length}명
            </div>
            <div className="chips">
              {firstNeed.map((student) => (
                <button key={student.id} type="button" className="chip" onClick={() => pick(student.id)}>
                  {student.name}
                </button>
              ))}
            </div>
          </>
        ) : (
          <div>모두 쓸 수 있어요.</div>
        )}
      </div>
      <div className="status-files">
        <div>반 자료 {files.length}개</div>
        {files.length === 0 ? (
          <div className="hint">없음</div>
        ) : (
          <ul>
            {materials.map((file) => (
              <li key={file.id}>
                {file.name} <span className="hint">{fileState(file, named(file.id))}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
