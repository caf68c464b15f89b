// The record panel of the selected student: the class's sections with their gauges (one open at a
// time, with its draft dots and editor), the writing level, and the facts found in the
// conversation.
import { useMemo } from 'react';
import { evidenceCount, factRows, isReady, studentEvidence, type EvidenceNote } from './evidence';
import { studentFileLines } from './fileLines';
import { selectVisibleFiles } from '../files';
import { getPageStore, usePage } from '../../store';
import { WRITING_LEVELS, type ClassLevel } from '../../lib/writingLevels';
import { selectOpenClass } from '../classes';
import { draftKey } from '../drafts';
import { selectOpenSection } from './recordSlice';
import { classSections } from '../../lib/sections';
import type { ClassRecord, SectionKey, StudentRecord } from '../../bridge/records';
import type { PickerEntry } from '../classes';
import { ListPicker } from '../../ui/ListPicker';
import { DraftDots } from '../drafts';
import { budgetNote, classSubject, gauge, groupCaptions } from '../../lib/recordView';
import { SectionEditor } from './SectionEditor';
import { draftButton, studentBusy } from '../preparedDraft';

const NO_LEVEL = '';
const WHOLE_CLASS = '*';

function useFileLines(studentId: string) {
  const materials = usePage(selectVisibleFiles);
  const texts = usePage((s) => s.materialTexts);
  const students = usePage((s) => s.students);
  return useMemo(() => {
    const student = students.find((st) => st.id === studentId);
    if (!student) return [];
    const files = materials
      .filter((m) => typeof m.id === 'string')
      .map((m) => ({ id: m.id as string, name: typeof m.name === 'string' ? m.name : '' }));
    return studentFileLines(files, texts, student, students);
  }, [materials, texts, students, studentId]);
}

type FileLines = ReturnType<typeof useFileLines>;
type Evidence = ReturnType<typeof studentEvidence>;

// The student's evidence, worked out once for the panel and handed to its rows.
function useEvidence(studentId: string, fileLines: FileLines) {
  const notes = usePage((s) => s.notes);
  return useMemo(() => studentEvidence(notes as EvidenceNote[], studentId, fileLines), [notes, studentId, fileLines]);
}

function SectionRow({
  studentId,
  sectionKey,
  caption,
  evidence,
}: {
  studentId: string;
  sectionKey: SectionKey;
  caption: string | null;
  evidence: Evidence;
}) {
  const info = usePage((s) => s.sections[sectionKey]);
  const text = usePage((s) => {
    const current = s.drafts[draftKey(studentId, sectionKey)]?.current;
    return typeof current === 'string' ? current : '';
  });
  const open = usePage((s) => selectOpenSection(s) === sectionKey);
  const flashing = usePage((s) => s.flashingSection === sectionKey);
  const cls = usePage(selectOpenClass);
  const size = gauge(text, info.bytes);
  const status = text !== '' ? size.text : isReady(evidence, sectionKey) ? '쓸 수 있음' : '비어 있음';
  const subject = classSubject(cls);
  const budget = sectionKey === 'subject_detail' ? budgetNote(info, subject) : null;

  return (
    <section
      className={`record-section${open ? ' open' : ''}${flashing ? ' flash' : ''}`}
      data-section={sectionKey}
      data-ctx="section"
      data-student-id={studentId}
    >
      {caption && <div className="record-caption">{caption}</div>}
      <button
        type="button"
        className="section-row"
        aria-expanded={open}
        onClick={() =>
          getPageStore()
            .getState()
            .openRecordSection(open ? null : sectionKey)
        }
      >
        <span className="section-label">{info.label}</span>
        <span className={`section-status${text !== '' && size.over ? ' over' : ''}`}>{status}</span>
      </button>
      {open && (
        <div className="section-body">
          <DraftDots studentId={studentId} sectionKey={sectionKey} />
          {text === '' && (
            <p className="section-empty">
              아직 글이 없어요. 대화에서 찾은 기록 {evidenceCount(evidence, sectionKey)}개.
            </p>
          )}
          <WriteDraftButton studentId={studentId} sectionKey={sectionKey} text={text} evidence={evidence} />
          <SectionEditor key={`${studentId}:${sectionKey}`} studentId={studentId} sectionKey={sectionKey} />
          {budget && <p className="section-note">{budget}</p>}
        </div>
      )}
    </section>
  );
}

// "초안 쓰기" of an open section without text.
function WriteDraftButton(props: { studentId: string; sectionKey: SectionKey; text: string; evidence: Evidence }) {
  const busy = usePage((s) => studentBusy(s, props.studentId));
  const button = draftButton({
    open: true,
    text: props.text,
    evidence: evidenceCount(props.evidence, props.sectionKey),
    busy,
  });
  if (!button.shown) return null;
  return (
    <div className="section-actions">
      <button
        type="button"
        className="btn small primary"
        disabled={!button.enabled}
        onClick={() => void getPageStore().getState().draftFromPanel(props.studentId, props.sectionKey)}
      >
        초안 쓰기
      </button>
      <button
        type="button"
        className="btn small ghost"
        disabled={busy}
        onClick={() => void getPageStore().getState().askAboutSection(props.studentId, props.sectionKey)}
      >
        이 영역 질문 받기
      </button>
    </div>
  );
}

function LevelRow({ cls, studentId }: { cls: ClassRecord; studentId: string }) {
  const level = cls.levels?.[studentId] ?? null;
  const entries: PickerEntry[] = [
    { value: NO_LEVEL, label: '정하지 않음' },
    ...WRITING_LEVELS.map((entry) => ({ value: entry.key, label: entry.label, tag: entry.hint })),
    { separator: true },
    {
      value: WHOLE_CLASS,
      label: '반 전체를 이 수준으로',
      disabled: level ? false : '먼저 이 학생의 글 수준을 고르세요.',
    },
  ];
  const pick = (value: string) => {
    const store = getPageStore().getState();
    if (value === WHOLE_CLASS) {
      if (level) void store.setLevels([...cls.memberIds], level);
      return;
    }
    void store.setLevels([studentId], value === NO_LEVEL ? null : (value as ClassLevel));
  };
  return (
    <div className="record-level">
      <span className="record-level-label">글 수준</span>
      <ListPicker small label="글 수준" value={level ?? NO_LEVEL} entries={entries} onPick={pick} />
    </div>
  );
}

function FactsList({ evidence }: { evidence: Evidence }) {
  const open = usePage((s) => s.factsOpen);
  const sections = usePage((s) => s.sections);
  const rows = useMemo(
    () => factRows(evidence, (key) => (key in sections ? sections[key as SectionKey].short : null)),
    [evidence, sections],
  );
  return (
    <div className="record-facts">
      <button
        type="button"
        className="facts-head"
        aria-expanded={open}
        onClick={() => getPageStore().getState().toggleFacts()}
      >
        대화에서 찾은 기록 {rows.length}개 <span aria-hidden="true">{open ? '▾' : '▸'}</span>
      </button>
      {open &&
        (rows.length === 0 ? (
          <p className="facts-empty">아직 없어요. 대화로 답하면 여기에 쌓여요.</p>
        ) : (
          <ul className="facts-rows">
            {rows.map((row) => (
              <li key={row.noteId} className="fact-row">
                <span className="fact-head">{row.head}</span>
                <span className="fact-text">{row.text}</span>
                <button
                  type="button"
                  className="link small fact-remove"
                  title="지우기"
                  aria-label="지우기"
                  onClick={() => void getPageStore().getState().removeNote(row.noteId)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        ))}
    </div>
  );
}

function ClassFileRows({ files }: { files: FileLines }) {
  if (files.length === 0) return null;
  return (
    <ul className="record-files">
      {files.map((file) => (
        <li key={file.fileId} className="record-file">
          <span className="record-file-name">반 자료에서 {file.name}</span>
          <span className="record-file-count">{file.lines.length}줄</span>
        </li>
      ))}
    </ul>
  );
}

export function RecordPanel({ student }: { student: StudentRecord }) {
  const cls = usePage(selectOpenClass);
  const sections = usePage((s) => s.sections);
  const noSubjectClass = usePage((s) => !s.classes.some((c) => c.kind === 'subject'));
  const fileLines = useFileLines(student.id);
  const evidence = useEvidence(student.id, fileLines);
  if (!cls) return null;
  const keys = classSections(cls);
  const subject = classSubject(cls);
  const captions = groupCaptions(keys, sections, subject);
  return (
    <div className="record-panel">
      <header className="record-head">
        <h2 className="record-title">{subject ? `학교생활기록부 · ${subject}` : '학교생활기록부'}</h2>
        <span className="record-student">{student.name}</span>
        <button
          type="button"
          className="btn ghost small narrow-only"
          onClick={() => getPageStore().getState().closePanel()}
        >
          닫기
        </button>
      </header>
      <div className="record-body">
        {keys.map((key, index) => (
          <SectionRow
            key={key}
            studentId={student.id}
            sectionKey={key}
            caption={captions[index] ?? null}
            evidence={evidence}
          />
        ))}
        {cls.kind !== 'subject' && noSubjectClass && (
          <p className="record-subject-hint">
            과목별 세부능력 및 특기사항은 교과 반에서 써요 ·{' '}
            <button
              type="button"
              className="link small"
              onClick={() => getPageStore().getState().openClassStep('subject')}
            >
              교과 반 만들기
            </button>
          </p>
        )}
        <LevelRow cls={cls} studentId={student.id} />
        <FactsList evidence={evidence} />
        <ClassFileRows files={fileLines} />
      </div>
    </div>
  );
}
