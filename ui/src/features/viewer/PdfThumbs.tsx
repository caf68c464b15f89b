// The page list of a PDF ("쪽 목록"): one button per page, 96 px wide and high by the page's
// ratio, drawn within 400 px of view at 192 / page width, one at a time; a click goes to the
// page and the current page's button stays in view.
import { useEffect, useMemo, useRef, useState } from 'react';
import { BLOCK_GAP, THUMB_MARGIN, THUMB_WIDTH, UNMEASURED, blockHeight, nearPages, type Size } from './pdfLayout';
import { PageDrawer } from './pdfPages';
import type { Opened } from './PdfView';
import { useBoxSize } from './viewHooks';

const LABEL_HEIGHT = 18;

export function PdfThumbs(props: {
  opened: Opened;
  sizes: ReadonlyArray<Size | null>;
  current: number;
  onGo: (n: number) => void;
  onFailed: (error: unknown) => void;
}) {
  const { opened, sizes, current, onGo, onFailed } = props;
  const list = useRef<HTMLDivElement>(null);
  const area = useBoxSize(list);
  const [top, setTop] = useState(0);
  const drawer = useRef<PageDrawer | null>(null);
  const blocks = useRef(new Map<number, HTMLElement>());
  const buttons = useRef(new Map<number, HTMLElement>());

  useEffect(() => {
    const pages = new PageDrawer(opened.doc, opened.pdfjs, () => undefined, onFailed);
    drawer.current = pages;
    return () => {
      pages.stop();
      drawer.current = null;
    };
  }, [opened, onFailed]);

  const layout = useMemo(() => {
    const first = sizes[0] ?? { width: UNMEASURED.width, height: UNMEASURED.width * 1.414 };
    const heights = sizes.map((size) => blockHeight(THUMB_WIDTH, size ?? first));
    const tops: number[] = [];
    let y = 8;
    for (const h of heights) {
      tops.push(y);
      y += h + LABEL_HEIGHT + BLOCK_GAP;
    }
    return { heights, tops };
  }, [sizes]);

  useEffect(() => {
    const pages = drawer.current;
    if (!pages || area.height === 0) return;
    const near = nearPages(layout.tops, layout.heights, top, area.height, THUMB_MARGIN);
    const keep = new Set(near);
    for (const n of [...pages.drawn.keys()]) if (!keep.has(n)) pages.drop(n);
    pages.want(
      near.flatMap((n) => {
        const block = blocks.current.get(n);
        return block
          ? [{ n, key: 'thumb', block, width: THUMB_WIDTH, rotation: 0, withText: false, pixelRatio: 2 }]
          : [];
      }),
    );
  }, [layout, top, area.height]);

  useEffect(() => {
    buttons.current.get(current)?.scrollIntoView({ block: 'nearest' });
  }, [current]);

  return (
    <div ref={list} className="pdf-thumbs" onScroll={(e) => setTop(e.currentTarget.scrollTop)}>
      {layout.heights.map((height, i) => (
        <button
          key={i}
          type="button"
          className={`pdf-thumb${i + 1 === current ? ' on' : ''}`}
          aria-label={`${i + 1}쪽`}
          aria-current={i + 1 === current ? 'page' : undefined}
          ref={(element) => {
            if (element) buttons.current.set(i + 1, element);
            else buttons.current.delete(i + 1);
          }}
          onClick={() => onGo(i + 1)}
        >
          <span
            className="pdf-thumb-page"
            data-page={i + 1}
            style={{ width: THUMB_WIDTH, height }}
            ref={(element) => {
              if (element) blocks.current.set(i + 1, element);
              else blocks.current.delete(i + 1);
            }}
          />
          <span className="pdf-thumb-number" aria-hidden="true">
            {i + 1}
          </span>
        </button>
      ))}
    </div>
  );
}
