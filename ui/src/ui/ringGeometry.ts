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
