// The find bar "파일에서 찾기": the text field, the counter, previous, next and close.
import { useEffect, useRef } from 'react';
import { findCounter } from './findMatches';

export interface FindBarProps {
  typed: string;
  current: number;
  count: number;
  /** Bumped to focus the field and select its text again. */
  focusSeq: number;
  onType: (text: string) => void;
  onEnter: (back: boolean) => void;
  onMove: (direction: 1 | -1) => void;
  onClose: () => void;
}

export function FindBar(props: FindBarProps) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [props.focusSeq]);
  return (
    <div className="find-bar" role="search" aria-label="파일에서 찾기">
      <input
        ref={field}
        type="search"
        className="find-field"
        aria-label="파일에서 찾기"
        placeholder="파일에서 찾기"
        value={props.typed}
        onChange={(e) => props.onType(e.target.value)}
        onKeyDown={(e) => {
          if (e.nativeEvent.isComposing) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            props.onEnter(e.shiftKey);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            props.onClose();
          }
        }}
      />
      <span className="find-count" aria-live="polite">
        {findCounter(props.typed, props.current, props.count)}
      </span>
      <button
        type="button"
        className="btn ghost small"
        title="이전 (Shift Enter)"
        aria-label="이전 (Shift Enter)"
        onClick={() => props.onMove(-1)}
      >
        ↑
      </button>
      <button
        type="button"
        className="btn ghost small"
        title="다음 (Enter)"
        aria-label="다음 (Enter)"
        onClick={() => props.onMove(1)}
      >
        ↓
      </button>
      <button
        type="button"
        className="btn ghost small"
        title="찾기 닫기"
        aria-label="찾기 닫기"
        onClick={props.onClose}
      >
        ×
      </button>
    </div>
  );
}
