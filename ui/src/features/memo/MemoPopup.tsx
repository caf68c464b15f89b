// The main window's quick-memo pop-up: a glass card over the work area with one line for the open
// class's students, the candidate buttons of an open choice and its status line. Saving goes
// through the store's saveMemos; Escape closes it and forgets its text. useMemoKey opens it when
// the memo shortcut is typed inside the page.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { StudentRecord } from '../../bridge/records';
import { shortcutFromKey } from '../../lib/shortcut';
import { workbenchOf } from '../../lib/workbenchSettings';
import { getPageStore, usePage } from '../../store';
import { selectOpenClass } from '../classes';
import { memoKeyAction, pickedStudents, readMemoLine, type MemoChoice } from './memoLine';
import {
  EXAMPLE_PLACEHOLDER,
  POPUP_NOBODY,
  POPUP_RESET_STATUS,
  POPUP_STATUS,
  candidateText,
  choicePrompt,
} from './memoNotes';

const memoShortcutOf = (settings: Parameters<typeof workbenchOf>[0]) => workbenchOf(settings).memoShortcut.trim();

function MemoCard() {
  const seed = usePage((s) => s.memoSeed);
  const students = usePage((s) => s.students);
  const kind = usePage((s) => selectOpenClass(s)?.kind ?? 'homeroom');
  const shortcut = usePage((s) => memoShortcutOf(s.settings));
  const [text, setText] = useState(seed);
  const [choice, setChoice] = useState<MemoChoice<StudentRecord> | null>(null);
  const [status, setStatus] = useState(shortcut ? `${POPUP_STATUS} · 단축키 ${shortcut}` : POPUP_STATUS);
  const [saving, setSaving] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const save = async (who: StudentRecord[], line: string) => {
    if (saving) return;
    setSaving(true);
    const done = await getPageStore().getState().saveMemos(who, line);
    // A saved memo closes the pop-up; after a failure the line stays.
    if (!done) setSaving(false);
  };
  const submit = () => {
    const outcome = readMemoLine(text, students);
    if (outcome.kind === 'save') void save(outcome.students, outcome.text);
    else if (outcome.kind === 'choose') {
      setChoice(outcome.choice);
      setStatus(choicePrompt(outcome.choice.list.length));
    } else if (outcome.kind === 'nobody') setStatus(POPUP_NOBODY);
  };
  const pick = (n: number) => {
    const who = choice ? pickedStudents(choice, n) : null;
    if (choice && who) void save(who, choice.text);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const action = memoKeyAction(event.nativeEvent, choice !== null);
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    if (action.kind === 'close') getPageStore().getState().closeMemo();
    else if (saving) return;
    else if (action.kind === 'submit') submit();
    else pick(action.n);
  };
  const type = (value: string) => {
    setText(value);
    if (choice) {
      setChoice(null);
      setStatus(POPUP_RESET_STATUS);
    }
  };

  return (
    <div className="memo-popup glass" role="dialog" aria-label="3초 메모">
      <input
        ref={input}
        className="memo-input"
        type="text"
        aria-label="3초 메모"
        placeholder={EXAMPLE_PLACEHOLDER}
        value={text}
        readOnly={saving}
        onChange={(event) => type(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {choice && (
        <div className="memo-choices">
          {choice.list.map((student, i) => (
            <button
              key={student.id}
              type="button"
              className="btn small memo-choice"
              disabled={saving}
              onClick={() => pick(i + 1)}
            >
              {candidateText(i + 1, student, kind)}
            </button>
          ))}
        </div>
      )}
      <div className="memo-foot">
        <span className="memo-status" role="status">
          {status}
        </span>
      </div>
    </div>
  );
}

export function MemoPopup() {
  const open = usePage((s) => s.memoOpen);
  return open ? <MemoCard /> : null;
}

/** Opens the pop-up when the memo shortcut of the settings is typed inside the page (the desktop
 *  shell's global shortcut usually takes that key first and shows the memo window instead). Not
 *  while a sheet is open or the pop-up already is. */
export function useMemoKey(): void {
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || event.repeat) return;
      const state = getPageStore().getState();
      if (state.memoOpen || state.sheet !== null) return;
      const shortcut = memoShortcutOf(state.settings);
      if (shortcut === '' || shortcutFromKey(event) !== shortcut) return;
      event.preventDefault();
      state.openMemo();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}
