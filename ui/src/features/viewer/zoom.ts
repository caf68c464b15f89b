// The viewer's zoom: the fixed steps, the start state of each kind, the shown percentage under a
// fit, and the gate that lets Ctrl+wheel take at most one step per 90 ms. Pure.
import type { ViewerKind } from './viewerKind';

export const VIEW_STEPS: readonly number[] = [25, 33, 50, 67, 75, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400];
export const WHEEL_GAP_MS = 90;

export type Fit = 'width' | 'page' | null;

export interface ViewZoom {
  fit: Fit;
  pct: number;
}

/** Where every kind starts, and where Ctrl 0 returns: pdf and image fit the width. */
export const startZoom = (kind: ViewerKind): ViewZoom => ({
  fit: kind === 'pdf' || kind === 'image' ? 'width' : null,
  pct: 100,
});

/** One step up (+1) or down (-1) from `pct`, with half a percent of tolerance. */
export function stepZoom(pct: number, direction: 1 | -1): number {
  if (direction > 0) return VIEW_STEPS.find((step) => step > pct + 0.5) ?? VIEW_STEPS[VIEW_STEPS.length - 1]!;
  return [...VIEW_STEPS].reverse().find((step) => step < pct - 0.5) ?? VIEW_STEPS[0]!;
}

/** A step from the percentage shown (a fit's own scale while one is active); it ends the fit. */
export const stepped = (shownPct: number, direction: 1 | -1): ViewZoom => ({
  fit: null,
  pct: stepZoom(shownPct, direction),
});

/** Ctrl+wheel: +1 for a wheel moved away, -1 towards, 0 when the gate is shut or nothing moved
 *  up or down. */
export class WheelGate {
  private last = -Infinity;

  feed(deltaY: number, time: number): 1 | -1 | 0 {
    if (deltaY === 0 || time - this.last < WHEEL_GAP_MS) return 0;
    this.last = time;
    return deltaY < 0 ? 1 : -1;
  }
}
