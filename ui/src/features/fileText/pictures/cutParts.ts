// Where a prepared page picture is cut: sizes of the prepared picture (the longer side at most
// 3,200 pixels) and of the copy the blank band is searched in (at most 2,000 pixels high), and the
// one or two overlapping row ranges the picture is sent as. Pure.
import type { Band } from './blankBand';

export const MOST_SIDE = 3200;
export const MOST_ANALYSED = 2000;

export interface PicturePart {
  top: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

const scaled = (side: number, scale: number) => Math.max(1, Math.round(side * scale));

export function preparedSize(width: number, height: number): Size {
  const scale = Math.min(1, MOST_SIDE / Math.max(width, height));
  return { width: scaled(width, scale), height: scaled(height, scale) };
}

export function analysedSize(width: number, height: number): Size {
  const scale = Math.min(1, MOST_ANALYSED / height);
  return { width: scaled(width, scale), height: scaled(height, scale) };
}

/** A picture taller than 1.2 × its width is sent in two parts. */
export const isTall = (width: number, height: number) => height > 1.2 * width;

/** The parts of a prepared picture, from the band found in its analysed copy (null: none). */
export function cutParts(width: number, height: number, band: Band | null, analysedHeight: number): PicturePart[] {
  if (!isTall(width, height)) return [{ top: 0, bottom: height }];
  if (!band)
    return [
      { top: 0, bottom: Math.round(0.53 * height) },
      { top: Math.round(0.47 * height), bottom: height },
    ];
  const length = band.last - band.first + 1;
  const middle = Math.round((band.first + band.last + 1) / 2);
  const half = Math.min(Math.floor(length / 2), Math.round(0.03 * analysedHeight));
  const back = height / analysedHeight;
  return [
    { top: 0, bottom: Math.min(height, Math.round((middle + half) * back)) },
    { top: Math.max(0, Math.round((middle - half) * back)), bottom: height },
  ];
}
