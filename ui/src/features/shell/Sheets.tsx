// The sheets of classes and students: the settings sheet, the class settings sheet ("반 설정"), the student sheet
// ("학생 정보"), the copy sheet for a blocked clipboard, the onboarding sheet, the guide and the
// general confirmation, each shown when the store names it.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { getPageStore, usePage } from '../../store';
import { LEVEL_HINTS, LEVEL_LABELS, LEVELS } from '../../lib/writingLevels';
import { selectOpenClass } from '../classes';
import { ClassSections, type RosterSlot } from '../classes';
import { RosterSection } from '../roster';
import { GuideSheet } from '../onboarding';
import { OnboardingSheet } from '../onboarding';
import { SettingsSheet } from './SettingsSheet';
import { SheetLayer } from '../../ui/SheetLayer';
import '../../ui/styles/classes.css';

const rosterSection: RosterSlot = (place) => <RosterSection {...place} />;

// The sheets of this file share the roster sheets' card.
function ClassSheetLayer(props: { label: string; onCancel: () => void; small?: boolean; children: ReactNode }) {
  return (
    <SheetLayer label={props.label} onCancel={props.onCancel} className={`roster-sheet${props.small ? ' small' : ''}`}>
      {props.children}
    </SheetLayer>
  );
}

const close = () => getPageStore().getState().closeSheet();

function ClassSettingsSheet() {
  const [focus] = useState(() => getPageStore().getState().takeSettingsFocus());
  return (
    <ClassSheetLayer label="반 설정" onCancel={close}>
      <div className="sheet-head">
        <h2>반 설정</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <ClassSections sheet="class" focus={focus} roster={rosterSection} />
    </ClassSheetLayer>
  );
}

function CopySheet() {
  const text = usePage((s) => s.copyText);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.select(), []);
  return (
    <ClassSheetLayer label="복사가 막혀 있어요" onCancel={close} small>
      <h2>복사가 막혀 있어요</h2>
      <p>아래 글을 선택해 Ctrl+C로 복사해 주세요.</p>
      <textarea ref={area} className="field copy-text" rows={8} readOnly value={text} />
      <div className="sheet-actions">
        <button type="button" className="btn" onClick={close}>
          닫기
        </button>
      </div>
    </ClassSheetLayer>
  );
}

function StudentInfoSheet() {
  const studentId = usePage((s) => s.studentInfoId);
  const student = usePage((s) => s.students.find((x) => x.id === s.studentInfoId) ?? null);
  const level = usePage((s) => selectOpenClass(s)?.levels?.[s.studentInfoId ?? ''] ?? null);
  const editStudent = usePage((s) => s.editStudent);
  const setLevels = usePage((s) => s.setLevels);
  const [no, setNo] = useState(student ? String(student.no) : '');
  const [name, setName] = useState(student?.name ?? '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!studentId || !student) return null;

  const save = async () => {
    if (saving) return;
    setSaving(true);
    setError(null);
    const failed = await editStudent(studentId, name, no);
    setSaving(false);
    if (failed) setError(failed);
    else getPageStore().getState().closeSheet();
  };

  return (
    <ClassSheetLayer label="학생 정보" onCancel={close} small>
      <h2>학생 정보</h2>
      <label className="field-label">
        번호
        <input
          className="field"
          inputMode="numeric"
          maxLength={3}
          value={no}
          onChange={(e) => setNo(e.target.value.replace(/[^0-9]/g, '').slice(0, 3))}
        />
      </label>
      <label className="field-label">
        이름
        <input
          className="field"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) void save();
          }}
        />
      </label>
      <div className="field-label">
        글 수준
        <div className="chips" role="group" aria-label="글 수준">
          {LEVELS.map((l) => (
            <button
              key={l}
              type="button"
              className="chip"
              aria-pressed={level === l}
              title={LEVEL_HINTS[l]}
              onClick={() => void setLevels([studentId], level === l ? null : l)}
            >
              {LEVEL_LABELS[l]}
            </button>
          ))}
        </div>
      </div>
      {error && <p className="error-text">{error}</p>}
      <div className="sheet-actions">
        <button type="button" className="btn primary" disabled={saving} onClick={() => void save()}>
          저장
        </button>
        <button type="button" className="btn ghost" onClick={close}>
          그만두기
        </button>
      </div>
    </ClassSheetLayer>
  );
}

function ConfirmSheet() {
  const confirm = usePage((s) => s.confirm);
  const cancelButton = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelButton.current?.focus(), [confirm]);
  if (!confirm) return null;
  const cancel = () => getPageStore().getState().cancelConfirm();
  return (
    <ClassSheetLayer label={confirm.title} onCancel={cancel} small>
      <h2>{confirm.title}</h2>
      {confirm.body && <p>{confirm.body}</p>}
      <div className="sheet-actions">
        <button
          type="button"
          className="btn danger"
          onClick={() => {
            cancel();
            confirm.run();
          }}
        >
          {confirm.ok}
        </button>
        <button ref={cancelButton} type="button" className="btn ghost" onClick={cancel}>
          그만두기
        </button>
      </div>
    </ClassSheetLayer>
  );
}

export function ClassSheets() {
  const sheet = usePage((s) => s.sheet);
  const confirming = usePage((s) => s.confirm !== null);
  return (
    <>
      {sheet === 'settings' && <SettingsSheet />}
      {sheet === 'class' && <ClassSettingsSheet />}
      {sheet === 'copy' && <CopySheet />}
      {sheet === 'student' && <StudentInfoSheet />}
      {sheet === 'onboard' && <OnboardingSheet />}
      {sheet === 'guide' && <GuideSheet />}
      {confirming && <ConfirmSheet />}
    </>
  );
}
