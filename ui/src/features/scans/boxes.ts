// Boxes the teacher drags over a page picture, held as fractions of the picture's drawn
// rectangle (not of the sheet), each side clamped to 0..1 after the drag.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The smallest drag: 1 % of the width, 0.5 % of the height. */
export const MIN_W = 0.01;
export const MIN_H = 0.005;

const clamp = (v: number) => Math.min(1, Math.max(0, v));

/** The box of a drag from `a` to `b` (client pixels) over `rect`; null when it is too small. */
export function boxOfDrag(a: Point, b: Point, rect: Rect): Box | null {
  if (rect.width <= 0 || rect.height <= 0) return null;
  const fx = (x: number) => clamp((x - rect.left) / rect.width);
  const fy = (y: number) => clamp((y - rect.top) / rect.height);
  const x0 = Math.min(fx(a.x), fx(b.x));
  const x1 = Math.max(fx(a.x), fx(b.x));
  const y0 = Math.min(fy(a.y), fy(b.y));
  const y1 = Math.max(fy(a.y), fy(b.y));
  const box = { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  // A hair of tolerance, so a drag of exactly the smallest size counts despite rounding.
  return box.w < MIN_W - 1e-9 || box.h < MIN_H - 1e-9 ? null : box;
}

/** A box read back from anywhere, each side clamped into the picture. */
export function clampBox(box: Box): Box {
  const x = clamp(box.x);
  const y = clamp(box.y);
  return { x, y, w: clamp(Math.min(box.w, 1 - x)), h: clamp(Math.min(box.h, 1 - y)) };
}
