// The roster edits done in place in the side panel: adding a student (row after the roster),
// renaming one (a name field in the student's row) and removing one from the class (a small alert
// dialog). Each shows its own failure
// where the edit happens.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { getPageStore, usePage } from '../../store';
import { NAME_MISSING } from '../../lib/names';
import { NameField } from '../../ui/NameField';

const endEdit = () => getPageStore().getState().endRosterEdit();

export function StudentRenameField({ studentId, number, name }: { studentId: string; number: string; name: string }) {
  const renameStudent = usePage((s) => s.renameStudent);
  const notify = usePage((s) => s.notify);
  return (
    <span className="student-row editing">
      <span className="student-no">{number}</span>
      <NameField
        value={name}
        label="학생 이름"
        check={(text) => (text.trim() === '' ? NAME_MISSING : null)}
        save={(text) => renameStudent(studentId, text)}
        cancel={endEdit}
        notify={(message) => void notify(message)}
      />
    </span>
  );
}

export function RemoveStudentDialog({ studentId, name }: { studentId: string; name: string }) {
  const removeStudent = usePage((s) => s.removeStudent);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const confirm = useRef<HTMLButtonElement>(null);
  useEffect(() => confirm.current?.focus(), []);
  const remove = async () => {
    if (running) return;
    setRunning(true);
    const failed = await removeStudent(studentId);
    setRunning(false);
    if (failed) setError(failed);
  };
  return (
    <div
      className="remove-dialog glass-strong"
      role="alertdialog"
      aria-label="이 반에서 빼기"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          endEdit();
        }
      }}
    >
      <p>{`${name} 학생을 이 반에서 뺄까요?`}</p>
      {error && <p className="error-text">{error}</p>}
      <div className="row-buttons">
        <button ref={confirm} type="button" className="btn danger" disabled={running} onClick={() => void remove()}>
          빼기
        </button>
        <button type="button" className="btn ghost" onClick={endEdit}>
          그만두기
        </button>
      </div>
    </div>
  );
}

export function RosterAddRow({ mixed }: { mixed: boolean }) {
  const addStudent = usePage((s) => s.addStudent);
  const [ban, setBan] = useState('');
  const [no, setNo] = useState('');
  const [name, setName] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);

  const add = async () => {
    if (adding) return;
    setAdding(true);
    setError(null);
    const failed = await addStudent(ban, no, name);
    setAdding(false);
    if (failed) setError(failed);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      void add();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      endEdit();
    }
  };

  return (
    <div className="roster-add" onKeyDown={onKey}>
      <div className="row-buttons">
        {mixed && (
          <input
            ref={first}
            className="field"
            aria-label="반"
            placeholder="2-3"
            value={ban}
            onChange={(e) => setBan(e.target.value)}
          />
        )}
        <input
          ref={mixed ? undefined : first}
          className="field"
          aria-label="번호"
          placeholder="번호"
          inputMode="numeric"
          value={no}
          onChange={(e) => setNo(e.target.value)}
        />
        <input
          className="field"
          aria-label="이름"
          placeholder="이름"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </div>
      <div className="row-buttons">
        <button type="button" className="btn primary" disabled={adding} onClick={() => void add()}>
          추가
        </button>
        <button type="button" className="btn ghost" onClick={endEdit}>
          그만두기
        </button>
      </div>
      {error && <p className="error-text">{error}</p>}
    </div>
  );
}
