// The roster's progress ring: one arc per record section on a circle of radius 8.5 around
// (12, 12), sharing 40°..320° with 18° gaps, angles clockwise from the top. Pure.

export const RING_FROM = 40;
export const RING_TO = 320;
export const RING_GAP = 18;
const CX = 12;
const CY = 12;
const R = 8.5;

export interface Arc {
  from: number;
  to: number;
  d: string;
}

const round = (v: number) => Math.round(v * 1000) / 1000;

function point(angle: number): [number, number] {
  const a = (angle * Math.PI) / 180;
  return [round(CX + R * Math.sin(a)), round(CY - R * Math.cos(a))];
}

export function ringArcs(count: number): Arc[] {
  if (count <= 0) return [];
  const each = (RING_TO - RING_FROM - RING_GAP * (count - 1)) / count;
  const arcs: Arc[] = [];
  for (let i = 0; i < count; i++) {
    const from = RING_FROM + i * (each + RING_GAP);
    const to = from + each;
    const [x1, y1] = point(from);
    const [x2, y2] = point(to);
    const large = each > 180 ? 1 : 0;
    arcs.push({ from, to, d: `M${x1} ${y1}A${R} ${R} 0 ${large} 1 ${x2} ${y2}` });
  }
  return arcs;
}

// "{done}/{all}" while some but not all sections have text.
export function ringCounter(flags: readonly boolean[]): string | null {
  const done = flags.filter(Boolean).length;
  return done > 0 && done < flags.length ? `${done}/${flags.length}` : null;
}

// The ring's section card is a tooltip beside the roster, never over it: it must not lie on
// another row, or a click meant for that row would land on the card's own row.
export const RING_CARD_GAP = 8;
const CARD_EDGE = 8;
const CARD_LINE = 20;
const CARD_PADDING = 18;

export interface CardSpot {
  left: number;
  top: number;
}

/** Where the card of a row goes: right of the list, level with the row, kept inside the window
 *  height. */
export function ringCardSpot(
  row: { top: number },
  list: { right: number },
  sectionCount: number,
  windowHeight: number,
): CardSpot {
  const height = CARD_PADDING + CARD_LINE * sectionCount;
  const top = Math.max(CARD_EDGE, Math.min(row.top, windowHeight - CARD_EDGE - height));
  return { left: Math.round(list.right + RING_CARD_GAP), top: Math.round(top) };
}
