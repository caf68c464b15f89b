// Shown instead of the work when the page could not start; "다시 시도" loads the page again.
export function BootErrorSheet({ message }: { message: string }) {
  return (
    <div className="sheet-layer">
      <div
        className="sheet small glass-strong boot-error"
        role="alertdialog"
        aria-label="시작하지 못했어요"
        aria-modal="true"
      >
        <h2>시작하지 못했어요</h2>
        <p className="boot-error-message">{message}</p>
        <div className="sheet-actions">
          <button type="button" className="btn primary" autoFocus onClick={() => location.reload()}>
            다시 시도
          </button>
        </div>
      </div>
    </div>
  );
}
