// The PDF view's geometry: the usable area, the shown width of a page for a zoom, each page
// block's size, where the blocks lie, which page is current and which pages lie near the
// visible area. Sizes are CSS pixels, page sizes PDF points. Pure.
import type { ViewZoom } from './zoom';

export interface Size {
  width: number;
  height: number;
}

/** A page's size before it is measured: A4 portrait. */
export const UNMEASURED: Size = { width: 595, height: 842 };
export const VIEW_PADDING = 24;
export const BLOCK_GAP = 12;
export const RENDER_MARGIN = 1200;
export const THUMB_MARGIN = 400;
export const THUMB_WIDTH = 96;
export const GO_TO_OFFSET = 12;

export const usableArea = (container: Size): Size => ({
  width: Math.max(0, container.width - 2 * VIEW_PADDING),
  height: Math.max(0, container.height - 2 * VIEW_PADDING),
});

/** A page's size as shown at a rotation of the view (0, 90, 180 or 270 degrees). */
export const turned = (page: Size, rotation: number): Size =>
  ((rotation % 360) + 360) % 180 === 90 ? { width: page.height, height: page.width } : page;

export const baseWidth = (page: Size) => (page.width * 96) / 72;

/** The shown width of a page (already turned) in the usable area. */
export function shownWidth(zoom: ViewZoom, usable: Size, page: Size): number {
  if (zoom.fit === 'width') return usable.width;
  if (zoom.fit === 'page') return Math.min(usable.width, usable.height / (page.height / page.width));
  return (baseWidth(page) * zoom.pct) / 100;
}

/** The percentage a width stands for: what the zoom field shows while a fit is on. */
export const shownPct = (width: number, page: Size) => (width / baseWidth(page)) * 100;

export const blockHeight = (width: number, page: Size) => Math.round((width * page.height) / page.width);

/** The top of each block, blocks one below the other with a gap, the first after the padding. */
export function blockTops(heights: readonly number[]): number[] {
  const tops: number[] = [];
  let y = VIEW_PADDING;
  for (const height of heights) {
    tops.push(y);
    y += height + BLOCK_GAP;
  }
  return tops;
}

/** The 1-based current page: the last whose top lies above scrollTop + 40% of the visible height. */
export function currentPage(tops: readonly number[], scrollTop: number, visible: number): number {
  const line = scrollTop + visible * 0.4;
  let current = 1;
  tops.forEach((top, i) => {
    if (top < line) current = i + 1;
  });
  return current;
}

/** The 1-based pages whose blocks come within `margin` of [scrollTop, scrollTop + visible]. */
export function nearPages(
  tops: readonly number[],
  heights: readonly number[],
  scrollTop: number,
  visible: number,
  margin: number,
): number[] {
  const from = scrollTop - margin;
  const to = scrollTop + visible + margin;
  const near: number[] = [];
  tops.forEach((top, i) => {
    if (top <= to && top + (heights[i] ?? 0) >= from) near.push(i + 1);
  });
  return near;
}

/** The scroll position that puts a page's block 12 px below the top. */
export const scrollToPage = (tops: readonly number[], n: number) => Math.max(0, (tops[n - 1] ?? 0) - GO_TO_OFFSET);

/** The page field's text as a page: digits only, at most 5; an empty or zero field is page 1. */
export function typedPage(text: string, total: number): number {
  const n = Number(text.replace(/\D/gu, '').slice(0, 5));
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(n, Math.max(1, total));
}
