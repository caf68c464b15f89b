// The update pill beside the menu bar while a new version is ready: the button that restarts
// into it (disabled while installing or while AI work runs, the reason beside it), and the
// "바뀐 점" card with the version's notes.
import { useState } from 'react';
import { getPageStore, usePage } from '../../store';
import '../../ui/styles/settings.css';

export function UpdatePill() {
  const ready = usePage((s) => s.updateReady);
  const installing = usePage((s) => s.updateInstalling);
  const reason = usePage((s) => s.updateBlockReason());
  const [notesOpen, setNotesOpen] = useState(false);
  if (!ready) return null;
  const notes = typeof ready.notes === 'string' && ready.notes !== '' ? ready.notes : null;
  return (
    <div className="update-pill-row">
      <button
        type="button"
        className="update-pill"
        disabled={installing || reason !== null}
        title={reason ?? undefined}
        onClick={() => void getPageStore().getState().installUpdate()}
      >
        {installing ? '업데이트를 시작하는 중…' : `새 버전 ${ready.version ?? ''} · 다시 시작해서 업데이트`}
      </button>
      {reason !== null && <span className="update-wait">{reason}</span>}
      {notes !== null && (
        <button type="button" className="link" aria-expanded={notesOpen} onClick={() => setNotesOpen(!notesOpen)}>
          바뀐 점
        </button>
      )}
      {notes !== null && notesOpen && (
        <div className="update-notes glass-strong" role="dialog" aria-label="바뀐 점">
          {notes}
          <div className="sheet-actions">
            <button type="button" className="btn ghost small" onClick={() => setNotesOpen(false)}>
              닫기
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
