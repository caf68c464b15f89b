// The layer of a modal sheet: a card (role dialog with its label) over the page, closed by a
// click beside it or by Escape.
import type { ReactNode } from 'react';

export function SheetLayer(props: { label: string; onCancel: () => void; className?: string; children: ReactNode }) {
  return (
    <div
      className="sheet-layer"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onCancel();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !e.nativeEvent.isComposing) {
          e.stopPropagation();
          props.onCancel();
        }
      }}
    >
      <div
        className={`sheet glass-strong${props.className ? ` ${props.className}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
      >
        {props.children}
      </div>
    </div>
  );
}
