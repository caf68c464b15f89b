// Where a popup goes so that it stays inside the window: at a point, beside an anchor (submenus)
// or below/above it (menus, pickers). Pure.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type PlacementRequest =
  | { at: 'point'; x: number; y: number }
  | { at: 'beside'; rect: Rect; gap?: number; lift?: number }
  | { at: 'below' | 'above'; rect: Rect; gap?: number; align?: 'start' | 'end' };

export interface Placement {
  left: number;
  top: number;
  maxHeight?: number;
  side: 'right' | 'left';
  down: boolean;
}

export const MIN_POPUP_HEIGHT = 80;
const EDGE = 8;

export const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));

// 8 px from every edge; the top also below the page's own title bar when it draws one.
export function windowBounds(width: number, height: number, titleBar = 0): Rect {
  return { left: EDGE, top: EDGE + titleBar, right: width - EDGE, bottom: height - EDGE };
}

function fitHeight(height: number, room: number): number | undefined {
  return height > room ? Math.max(MIN_POPUP_HEIGHT, room) : undefined;
}

function withMax(placement: Placement, maxHeight: number | undefined): Placement {
  return maxHeight === undefined ? placement : { ...placement, maxHeight };
}

export function placePopup(request: PlacementRequest, width: number, height: number, b: Rect): Placement {
  const available = b.bottom - b.top;
  const clampTop = (top: number) => clamp(top, b.top, b.bottom - height);
  const clampLeft = (left: number) => clamp(left, b.left, b.right - width);
  if (request.at === 'point') {
    let left = request.x;
    if (request.x + width > b.right && request.x - width >= b.left) left = request.x - width;
    let top = request.y;
    if (request.y + height > b.bottom) {
      top = request.y - height >= b.top ? request.y - height : b.bottom - height;
    }
    return withMax(
      { left: clampLeft(left), top: clampTop(top), side: 'right', down: true },
      fitHeight(height, available),
    );
  }
  if (request.at === 'beside') {
    const gap = request.gap ?? 0;
    const { rect } = request;
    const rightFits = rect.right + gap + width <= b.right;
    const leftFits = rect.left - gap - width >= b.left;
    const right = rightFits || (!leftFits && b.right - rect.right >= rect.left - b.left);
    const left = right ? rect.right + gap : rect.left - gap - width;
    return withMax(
      {
        left: clampLeft(left),
        top: clampTop(rect.top - (request.lift ?? 0)),
        side: right ? 'right' : 'left',
        down: true,
      },
      fitHeight(height, available),
    );
  }
  const gap = request.gap ?? 4;
  const { rect } = request;
  const below = b.bottom - (rect.bottom + gap);
  const above = rect.top - gap - b.top;
  const down = request.at === 'below' ? height <= below || below >= above : !(height <= above || above >= below);
  const room = Math.max(0, down ? below : above);
  const shown = Math.min(height, Math.max(MIN_POPUP_HEIGHT, room));
  const left = request.align === 'end' ? rect.right - width : rect.left;
  return withMax(
    { left: clampLeft(left), top: down ? rect.bottom + gap : rect.top - gap - shown, side: 'right', down },
    fitHeight(height, room),
  );
}
