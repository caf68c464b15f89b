import { describe, expect, it } from 'vitest';
import { loadPageFont } from './pageFont';

function face(family: string, ms: number, loads: string[]) {
  return {
    family,
    load: () =>
      new Promise<FontFace>((resolve) => {
        loads.push(family);
        setTimeout(() => resolve({} as FontFace), ms);
      }),
  };
}
const timer = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

describe('loadPageFont', () => {
  it('loads every piece of the page font and no other font', async () => {
    const loads: string[] = [];
    const faces = [
      face('"Noto Sans KR Variable"', 5, loads),
      face('Noto Sans KR Variable', 10, loads),
      face('Other', 1, loads),
    ];
    await loadPageFont(faces, timer, 1000);
    expect(loads).toEqual(['"Noto Sans KR Variable"', 'Noto Sans KR Variable']);
  });

  it('gives up waiting after the limit', async () => {
    const started = Date.now();
    await loadPageFont([face('Noto Sans KR Variable', 5000, [])], timer, 30);
    expect(Date.now() - started).toBeLessThan(1000);
  });
});
