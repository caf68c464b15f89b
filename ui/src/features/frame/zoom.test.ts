import { describe, expect, it } from 'vitest';
import { WheelZoom, savedZoom, zoomStep } from './zoom';

const px = (deltaY: number, time: number) => ({ deltaY, deltaMode: 0, time });
const line = (deltaY: number, time: number) => ({ deltaY, deltaMode: 1, time });

describe('zoom steps', () => {
  it('steps along the scale and stops at its ends', () => {
    expect([zoomStep(100, 1), zoomStep(110, 1), zoomStep(100, -1), zoomStep(75, -1)]).toEqual([110, 125, 90, 67]);
    expect([zoomStep(200, 1), zoomStep(67, -1)]).toEqual([null, null]);
    expect([savedZoom(125), savedZoom(undefined), savedZoom(123)]).toEqual([125, 100, 100]);
  });
});

describe('WheelZoom', () => {
  const feed = (moves: Array<ReturnType<typeof px>>) => {
    const wheel = new WheelZoom();
    return moves.map((m) => wheel.feed(m));
  };
  const cases: Array<[string, Array<ReturnType<typeof px>>, number[]]> = [
    ['five pixel events of 10 make one step', [10, 20, 30, 40, 50].map((t) => px(10, t)), [0, 0, 0, 0, -1]],
    ['one line event makes a step at once, upwards zooms in', [line(-3, 0)], [1]],
    ['steps are never closer than 100 ms', [line(3, 0), line(3, 50), line(3, 99), line(3, 160)], [-1, 0, 0, -1]],
    ['a pause over 250 ms restarts the carry', [px(30, 0), px(30, 300), px(30, 320)], [0, 0, -1]],
    ['a change of direction restarts the carry', [px(30, 0), px(-30, 10), px(-30, 20)], [0, 0, 1]],
    ['no vertical movement resets the carry', [px(40, 0), px(0, 10), px(40, 20)], [0, 0, 0]],
  ];
  it.each(cases)('%s', (_name, moves, steps) => {
    expect(feed(moves)).toEqual(steps);
  });
});
