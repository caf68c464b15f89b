// The program's power mark: a ring open at the top and a bar through the opening, in the brand
// gradient.
import { useId } from 'react';

export const MARK_COLOURS = ['#45c8ff', '#5a6cff', '#ff6fc8', '#ffbe6b'];
export const MARK_STOPS = [0, 0.4, 0.72, 1];

export function PowerMark({ size }: { size: number }) {
  const id = `mark-${useId().replace(/:/g, '')}`;
  return (
    <svg width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" className="power-mark">
      <defs>
        <linearGradient id={id} x1="10" y1="10" x2="90" y2="90" gradientUnits="userSpaceOnUse">
          {MARK_COLOURS.map((colour, i) => (
            <stop key={colour} offset={MARK_STOPS[i]} stopColor={colour} />
          ))}
        </linearGradient>
      </defs>
      <g fill="none" stroke={`url(#${id})`} strokeWidth="15" strokeLinecap="round">
        <path d="M30.5 32A30 30 0 1 0 69.5 32" />
        <path d="M50 10V46" />
      </g>
    </svg>
  );
}
