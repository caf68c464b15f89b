// Whether the pointer is on its way to an open submenu: inside the triangle of its position four
// moves earlier and the two ends of the submenu's near edge. Pure.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const AIM_WAIT_MS = 300;
export const AIM_HISTORY = 4;

function side(p: Point, a: Point, b: Point): number {
  return (p.x - b.x) * (a.y - b.y) - (a.x - b.x) * (p.y - b.y);
}

export function insideTriangle(p: Point, a: Point, b: Point, c: Point): boolean {
  const d1 = side(p, a, b);
  const d2 = side(p, b, c);
  const d3 = side(p, c, a);
  const negative = d1 < 0 || d2 < 0 || d3 < 0;
  const positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

/** `moves` holds the latest pointer positions, oldest first; the submenu lies beside the menu on
 *  the right (its left edge is near) or on the left. */
export function aimsAtSubmenu(moves: readonly Point[], submenu: Box, onRight: boolean): boolean {
  const now = moves[moves.length - 1];
  const before = moves[moves.length - 1 - AIM_HISTORY];
  if (!now || !before) return false;
  const x = onRight ? submenu.left : submenu.right;
  return insideTriangle(now, before, { x, y: submenu.top }, { x, y: submenu.bottom });
}
