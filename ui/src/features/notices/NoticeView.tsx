// The notice at the bottom centre: a dot in its tone, the text and an optional action. A notice
// that goes away stays 220 ms for its fall (not with reduced motion).
import { useEffect, useState } from 'react';
import { getPageStore, usePage } from '../../store';
import type { Notice } from './noticesSlice';

const LEAVE_MS = 220;
const reducedMotion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

export function NoticeView() {
  const notice = usePage((s) => s.notice);
  const [shown, setShown] = useState<Notice | null>(notice);
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    if (notice) {
      setShown(notice);
      setLeaving(false);
      return;
    }
    if (!shown) return;
    if (reducedMotion()) {
      setShown(null);
      return;
    }
    setLeaving(true);
    const timer = setTimeout(() => {
      setShown(null);
      setLeaving(false);
    }, LEAVE_MS);
    return () => clearTimeout(timer);
    // Only a change of the store's notice starts or ends the fall.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [notice]);

  if (!shown) return null;
  const act = () => {
    getPageStore().getState().dismissNotice();
    shown.action?.();
  };
  return (
    <div className={`notice ${shown.tone}${leaving ? ' leaving' : ''}`} role="status" aria-live="polite" key={shown.id}>
      <span className="notice-dot" aria-hidden="true" />
      <span className="notice-text">{shown.message}</span>
      {shown.actionLabel && shown.action && (
        <button type="button" className="btn small" onClick={act}>
          {shown.actionLabel}
        </button>
      )}
    </div>
  );
}
