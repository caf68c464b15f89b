// The page's own Korean font, served by the program in pieces by character range. A piece is
// normally fetched only when a character of its range is first drawn, so syllables showed as
// boxes (or in another font) for a while on the first screens. The start loads every piece
// before the page's first render instead (the splash stays meanwhile), but never waits longer
// than `limitMs`: after that the page renders and the rest arrive as they come.

export const PAGE_FONT_FAMILY = 'Noto Sans KR Variable';
export const FONT_WAIT_MS = 1500;

type Face = Pick<FontFace, 'family' | 'load'>;

export function loadPageFont(
  faces: Iterable<Face>,
  wait: (ms: number) => Promise<void>,
  limitMs = FONT_WAIT_MS,
): Promise<void> {
  const own = [...faces].filter((face) => face.family.replace(/["']/g, '') === PAGE_FONT_FAMILY);
  const loaded = Promise.allSettled(own.map((face) => face.load())).then(() => undefined);
  return Promise.race([loaded, wait(limitMs)]);
}
