// A student's progress ring: one arc per section of the class, lit where the student has text;
// the counter while partly done; a pop when it became full while shown; a card listing the
// sections on hover or keyboard focus of the row.
import { useId, useRef } from 'react';
import { MARK_COLOURS, MARK_STOPS } from './PowerMark';
import { ringArcs, ringCounter } from './ringGeometry';

export interface RingSection {
  label: string;
  done: boolean;
}

export function ProgressRing({ sections, busy }: { sections: readonly RingSection[]; busy: boolean }) {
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
    <span className="ring-wrap">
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
      <span className="ring-card" role="tooltip">
        {sections.map((section) => (
          <span key={section.label} className={section.done ? 'done' : ''}>
            {section.done ? '✓' : '·'} {section.label}
          </span>
        ))}
      </span>
    </span>
  );
}
