// A student's progress ring: one arc per section of the class, lit where the student has text;
// the counter while partly done; a pop when it became full while shown. The card listing the
// sections (RingCard) is a tooltip of its own, drawn beside the list by the roster.
import { useId, useRef } from 'react';
import { createPortal } from 'react-dom';
import type { CardSpot } from './ringGeometry';
import { MARK_COLOURS, MARK_STOPS } from './PowerMark';
import { ringArcs, ringCounter } from './ringGeometry';

export interface RingSection {
  label: string;
  done: boolean;
}

interface RingProps {
  sections: readonly RingSection[];
  busy: boolean;
  /** The pointer came onto the ring (with the ring's element) or left it (null). */
  onHover?: (ring: Element | null) => void;
}

export function ProgressRing({ sections, busy, onHover }: RingProps) {
  const id = `ring-${useId().replace(/:/g, '')}`;
  const firstSeen = useRef<boolean[] | null>(null);
  const flags = sections.map((section) => section.done);
  if (firstSeen.current === null || firstSeen.current.length !== flags.length) firstSeen.current = flags;
  const seen = firstSeen.current;
  const full = flags.length > 0 && flags.every(Boolean);
  const becameFull = full && !seen.every(Boolean);
  const counter = ringCounter(flags);
  const anyLit = flags.some(Boolean);
  return (
    <span
      className="ring-wrap"
      onPointerEnter={(e) => onHover?.(e.currentTarget)}
      onPointerLeave={() => onHover?.(null)}
    >
      {counter && <span className="ring-counter">{counter}</span>}
      <svg
        className={`ring${full ? ' full' : ''}${becameFull ? ' pop' : ''}${busy ? ' sweep' : ''}${anyLit ? '' : ' none-lit'}`}
        width="20"
        height="20"
        viewBox="0 0 24 24"
        aria-hidden="true"
      >
        <defs>
          <linearGradient id={id} x1="0" y1="0" x2="1" y2="1">
            {MARK_COLOURS.map((colour, i) => (
              <stop key={colour} offset={MARK_STOPS[i]} stopColor={colour} />
            ))}
          </linearGradient>
        </defs>
        <g fill="none" strokeWidth="3" strokeLinecap="round">
          {ringArcs(flags.length).map((arc, i) => (
            <path
              key={i}
              d={arc.d}
              className={`arc${flags[i] ? ' lit' : ''}${flags[i] && !seen[i] ? ' flash' : ''}`}
              stroke={flags[i] ? `url(#${id})` : undefined}
            />
          ))}
          <path d="M12 2.6V10.4" className={`arc bar${full ? ' lit' : ''}`} stroke={full ? `url(#${id})` : undefined} />
        </g>
      </svg>
    </span>
  );
}

/** The sections of a ring as a tooltip at `spot` (window coordinates), over the page's layers
 *  but never catching the pointer. */
export function RingCard({ sections, spot }: { sections: readonly RingSection[]; spot: CardSpot }) {
  return createPortal(
    <span className="ring-card" role="tooltip" style={{ left: spot.left, top: spot.top }}>
      {sections.map((section) => (
        <span key={section.label} className={section.done ? 'done' : ''}>
          {section.done ? '✓' : '·'} {section.label}
        </span>
      ))}
    </span>,
    document.body,
  );
}
