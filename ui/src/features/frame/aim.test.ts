import { describe, expect, it } from 'vitest';
import { aimsAtSubmenu } from './aim';

const submenu = { left: 200, top: 100, right: 400, bottom: 300 };
const path = (...points: Array<[number, number]>) => points.map(([x, y]) => ({ x, y }));

describe('aimsAtSubmenu', () => {
  const cases: Array<[string, ReturnType<typeof path>, boolean, boolean]> = [
    ['moving right towards the submenu', path([100, 150], [110, 152], [120, 155], [130, 158], [140, 160]), true, true],
    ['moving straight down the menu', path([100, 150], [100, 160], [100, 170], [100, 180], [100, 190]), true, false],
    ['moving away to the left', path([140, 150], [130, 150], [120, 150], [110, 150], [100, 150]), true, false],
    ['too few moves yet', path([100, 150], [140, 160]), true, false],
    ['a submenu flipped to the left', path([300, 150], [290, 152], [280, 154], [270, 156], [260, 158]), false, false],
  ];
  it.each(cases)('%s', (_name, moves, onRight, aims) => {
    expect(aimsAtSubmenu(moves, submenu, onRight)).toBe(aims);
  });
  it('follows a submenu on the left', () => {
    const left = { left: 0, top: 100, right: 100, bottom: 300 };
    expect(aimsAtSubmenu(path([200, 150], [190, 152], [180, 154], [170, 156], [160, 158]), left, false)).toBe(true);
  });
});
