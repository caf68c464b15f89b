import { describe, expect, it } from 'vitest';
import { clamp, placePopup, windowBounds, type Placement, type PlacementRequest } from './placement';
import { checkFileName, checkName, FILE_NAME_REFUSED, keepExtension, NAME_MISSING, NAME_TAKEN } from '../lib/names';

const bounds = windowBounds(1000, 700); // 8..992 × 8..692
const anchor = { left: 100, top: 100, right: 200, bottom: 130 };

describe('placePopup', () => {
  const cases: Array<{ name: string; req: PlacementRequest; w: number; h: number; want: Partial<Placement> }> = [
    {
      name: 'point that fits',
      req: { at: 'point', x: 50, y: 60 },
      w: 200,
      h: 100,
      want: { left: 50, top: 60, side: 'right', down: true },
    },
    {
      name: 'point near the right edge opens to the left',
      req: { at: 'point', x: 900, y: 60 },
      w: 200,
      h: 100,
      want: { left: 700, top: 60 },
    },
    {
      name: 'point near the bottom opens upwards',
      req: { at: 'point', x: 50, y: 650 },
      w: 200,
      h: 100,
      want: { top: 550 },
    },
    {
      name: 'point too tall for the window is capped and scrolls',
      req: { at: 'point', x: 50, y: 60 },
      w: 200,
      h: 900,
      want: { top: 8, maxHeight: 684 },
    },
    {
      name: 'beside, right side fits',
      req: { at: 'beside', rect: anchor, lift: 6 },
      w: 220,
      h: 100,
      want: { left: 200, top: 94, side: 'right' },
    },
    {
      name: 'beside flips left',
      req: { at: 'beside', rect: { left: 700, top: 100, right: 900, bottom: 130 } },
      w: 220,
      h: 100,
      want: { left: 480, side: 'left' },
    },
    {
      name: 'below with gap 4',
      req: { at: 'below', rect: anchor },
      w: 220,
      h: 100,
      want: { left: 100, top: 134, down: true },
    },
    {
      name: 'below aligned at the end',
      req: { at: 'below', rect: anchor, align: 'end' },
      w: 220,
      h: 100,
      want: { left: 8 },
    },
    {
      name: 'below with more room above opens upwards',
      req: { at: 'below', rect: { left: 100, top: 600, right: 200, bottom: 630 } },
      w: 220,
      h: 300,
      want: { top: 296, down: false, maxHeight: undefined },
    },
    {
      name: 'below with a small room gets at least 80',
      req: { at: 'below', rect: { left: 100, top: 30, right: 200, bottom: 640 } },
      w: 220,
      h: 300,
      want: { down: true, top: 644, maxHeight: 80 },
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const got = placePopup(c.req, c.w, c.h, bounds);
      for (const [key, value] of Object.entries(c.want)) expect(got[key as keyof Placement], key).toBe(value);
    });
  }

  it('clamp keeps the low bound when the range is empty', () => {
    expect(clamp(5, 10, 3)).toBe(10);
    expect(clamp(50, 10, 30)).toBe(30);
  });

  it('the top bound leaves the title bar free', () => {
    expect(windowBounds(800, 600, 38)).toEqual({ left: 8, top: 46, right: 792, bottom: 592 });
  });
});

describe('name checks', () => {
  it.each([
    ['  ', ['a'], NAME_MISSING],
    ['보고서', ['보고서 '], NAME_TAKEN],
    ['Report  A', ['report a'], NAME_TAKEN],
    ['\u1100\u1161', ['\uac00'], NAME_TAKEN],
    ['새 이름', ['보고서'], null],
  ])('checkName(%j)', (name, others, want) => {
    expect(checkName(name, others)).toBe(want);
  });

  it.each([['a/b'], ['a:b'], ['a"b'], ['a|b'], ['a\u0007b'], ['a\u0085b']])('checkFileName refuses %j', (name) => {
    expect(checkFileName(name, [])).toBe(FILE_NAME_REFUSED);
  });

  it('the refusal lists the nine characters', () => {
    expect(FILE_NAME_REFUSED).toBe('/ \\ : * ? " < > | 는 파일 이름에 쓸 수 없어요.');
    expect(checkFileName('결과', ['결과'])).toBe(NAME_TAKEN);
  });

  it.each([
    ['결과', '보고서.hwpx', '결과.hwpx'],
    ['결과.HWPX', '보고서.hwpx', '결과.HWPX'],
    [' 결과 ', '보고서', '결과'],
    ['결과', '보고서.아주긴확장자이름입니다', '결과'],
    ['결과', '보고서.tar gz', '결과'],
  ])('keepExtension(%j, %j)', (next, old, want) => {
    expect(keepExtension(next, old)).toBe(want);
  });
});
