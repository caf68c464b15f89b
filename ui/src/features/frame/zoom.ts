// Page zoom: the fixed steps and the accumulator that turns Ctrl+wheel movement into steps.
// Pure (the accumulator is handed the time of each event).

export const ZOOM_STEPS: readonly number[] = [67, 75, 80, 90, 100, 110, 125, 150, 175, 200];
export const ZOOM_NORMAL = 100;

/** The next step up (+1) or down (-1) from `current`, or null at the end of the scale. */
export function zoomStep(current: number, direction: 1 | -1): number | null {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > current) ?? null;
  return [...ZOOM_STEPS].reverse().find((step) => step < current) ?? null;
}

/** A saved zoom as a step: a value that is not one of the steps is 100. */
export function savedZoom(value: unknown): number {
  return typeof value === 'number' && ZOOM_STEPS.includes(value) ? value : ZOOM_NORMAL;
}

export interface WheelMove {
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages (as WheelEvent.deltaMode). */
  deltaMode: number;
  /** Milliseconds on any steady clock. */
  time: number;
}

const STEP_AMOUNT = 50;
const STEP_GAP_MS = 100;
const CARRY_GAP_MS = 250;

// Wheel movement is carried until it amounts to one step; a step is never closer than 100 ms to
// the one before it, and a pause or a change of direction starts the carry afresh.
export class WheelZoom {
  private carry = 0;
  private lastEvent = -Infinity;
  private lastStep = -Infinity;

  /** +1 to zoom in (the wheel moved up), -1 to zoom out, 0 for no step yet. */
  feed(move: WheelMove): 1 | -1 | 0 {
    const previous = this.lastEvent;
    this.lastEvent = move.time;
    if (move.deltaY === 0 || move.time - this.lastStep < STEP_GAP_MS) {
      this.carry = 0;
      return 0;
    }
    const amount = move.deltaMode === 0 ? move.deltaY : Math.sign(move.deltaY) * STEP_AMOUNT;
    if (move.time - previous > CARRY_GAP_MS || Math.sign(amount) !== Math.sign(this.carry)) this.carry = 0;
    this.carry += amount;
    if (Math.abs(this.carry) < STEP_AMOUNT) return 0;
    const step = this.carry < 0 ? 1 : -1;
    this.carry = 0;
    this.lastStep = move.time;
    return step;
  }
}
