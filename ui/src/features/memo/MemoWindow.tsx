// The memo window's page: one line to type, the candidate buttons of an open choice, and a status
// row with the "저장할 반" picker when there is more than one class. The window is its own small
// program: startMemoWindow marks the root, refuses the page's context menu outside text fields,
// listens to "memo:shown" and renders this over its own store.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useStore } from 'zustand';
import { ListPicker } from '../../ui/ListPicker';
import type { PickerEntry } from '../classes';
import { memoKeyAction } from './memoLine';
import { EXAMPLE_PLACEHOLDER, candidateText, memoLabel, windowPlaceholder } from './memoNotes';
import type { MemoWindowStore } from './memoWindowStore';

export function MemoWindow({ store }: { store: MemoWindowStore }) {
  const state = useStore(store);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const field = input.current;
    if (!field) return;
    field.focus();
    if (state.selectText) field.select();
  }, [state.focusAsk, state.selectText]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const action = memoKeyAction(event.nativeEvent, state.choice !== null);
    if (!action) return;
    event.preventDefault();
    if (action.kind === 'close') void state.close();
    else if (action.kind === 'submit') void state.submit();
    else void state.pick(action.n);
  };

  const entries: PickerEntry[] = state.classes.map((cls) => ({ value: cls.id, label: memoLabel(cls) }));
  const kind = state.cls?.kind ?? 'homeroom';
  return (
    <div className="memo-card">
      <input
        ref={input}
        className="memo-input"
        type="text"
        aria-label="3초 메모"
        placeholder={state.cls ? windowPlaceholder(memoLabel(state.cls)) : EXAMPLE_PLACEHOLDER}
        value={state.text}
        readOnly={state.saving}
        onChange={(event) => state.type(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {state.choice && (
        <div className="memo-choices">
          {state.choice.list.map((student, i) => (
            <button
              key={student.id}
              type="button"
              className="btn small memo-choice"
              disabled={state.saving}
              onClick={() => void state.pick(i + 1)}
            >
              {candidateText(i + 1, student, kind)}
            </button>
          ))}
        </div>
      )}
      <div className="memo-foot">
        <span className="memo-status" role="status">
          {state.status}
        </span>
        {state.classes.length > 1 && (
          <ListPicker
            small
            label="저장할 반"
            value={state.classId}
            entries={entries}
            disabled={state.saving}
            onPick={(classId) => void state.chooseClass(classId)}
          />
        )}
      </div>
    </div>
  );
}
