// The memo shortcut control: the saved shortcut (or "꺼짐"), "바꾸기" turning into a capture field
// that takes every key press, "끄기", and the error line (the page's own failure, else the one
// the desktop reported for the saved shortcut).
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { workbenchOf } from '../../lib/workbenchSettings';
import { getPageStore, usePage } from '../../store';
import { shownShortcutError } from './memoShortcutError';
import { captureStep } from './shortcutCapture';

export const CAPTURE_HINT = '새 단축키를 누르세요 (Esc 그만두기)';

export function MemoShortcutControl() {
  const shortcut = usePage((s) => workbenchOf(s.settings).memoShortcut);
  const [capturing, setCapturing] = useState(false);
  const [pageError, setPageError] = useState<string | null>(null);
  const [status, setStatus] = useState<unknown>(null);
  const field = useRef<HTMLInputElement>(null);

  // The desktop tells whether it could register the shortcut that is saved now.
  useEffect(() => {
    let current = true;
    getPageStore()
      .getState()
      .readDesktopStatus()
      .then((answer) => {
        if (current) setStatus(answer);
      });
    return () => {
      current = false;
    };
  }, [shortcut]);

  useEffect(() => {
    if (capturing) field.current?.focus();
  }, [capturing]);

  const save = async (next: string) => {
    const store = getPageStore().getState();
    const failed = await store.saveMemoShortcut(next);
    setPageError(failed);
    if (failed === null) {
      store.notify(next === '' ? '3초 메모 단축키를 껐어요' : `3초 메모 단축키를 바꿨어요: ${next}`);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    event.preventDefault();
    event.stopPropagation();
    const step = captureStep(event);
    if (step.kind === 'end') setCapturing(false);
    else if (step.kind === 'refuse') setPageError(step.reason);
    else if (step.kind === 'save') {
      setCapturing(false);
      void save(step.shortcut);
    }
  };

  const error = shownShortcutError(pageError, status);
  return (
    <div className="memo-shortcut">
      <div className="memo-shortcut-row">
        <span>3초 메모 단축키 {shortcut !== '' ? <b>{shortcut}</b> : '꺼짐'}</span>
        {capturing ? (
          <input
            ref={field}
            className="field capture-field"
            readOnly
            aria-label={CAPTURE_HINT}
            placeholder={CAPTURE_HINT}
            onKeyDown={onKeyDown}
            onBlur={() => setCapturing(false)}
          />
        ) : (
          <button
            type="button"
            className="btn"
            onClick={() => {
              setPageError(null);
              setStatus(null);
              setCapturing(true);
            }}
          >
            바꾸기
          </button>
        )}
        {shortcut !== '' && !capturing && (
          <button type="button" className="btn ghost" onClick={() => void save('')}>
            끄기
          </button>
        )}
      </div>
      {error && <p className="error-text">{error}</p>}
    </div>
  );
}
