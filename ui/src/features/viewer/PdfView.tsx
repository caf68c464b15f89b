// A PDF page by page: blocks sized by the zoom and the turning, the pages near the visible area
// drawn one at a time with their text layers (far ones dropped), the current page followed, the
// find over each page's text marked in its text layer, and the thumbnails beside when shown.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { TextLayer } from 'pdfjs-dist';
import { pdfModule, readFileMessage, type ByteSource } from '../fileText';
import type { PdfDoc } from '../fileText';
import { findInPages, type PageMatch } from './findMatches';
import { centreRange, clearMarks, rangeOf, showMarks } from './marks';
import {
  RENDER_MARGIN,
  UNMEASURED,
  blockHeight,
  blockTops,
  currentPage,
  nearPages,
  scrollToPage,
  shownPct,
  shownWidth,
  turned,
  usableArea,
  type Size,
} from './pdfLayout';
import { PageDrawer } from './pdfPages';
import { PdfThumbs } from './PdfThumbs';
import { useBoxSize, type FindState } from './viewHooks';
import { Failed, Opening } from './ViewStates';
import type { ViewZoom } from './zoom';

type PdfJs = typeof import('pdfjs-dist');

export interface Opened {
  doc: PdfDoc;
  pdfjs: PdfJs;
}

export interface PdfProps {
  source: ByteSource;
  zoom: ViewZoom;
  rotation: number;
  thumbs: boolean;
  find: FindState;
  onCount: (count: number) => void;
  goTo: { page: number; seq: number } | null;
  onPages: (current: number, total: number | null) => void;
  onScale: (pct: number) => void;
}

/** The matches of one page as ranges over its text layer's spans. */
function layerRanges(layer: TextLayer, matches: readonly PageMatch[]): Array<Range | null> {
  const pieces: Array<{ node: Text; start: number }> = [];
  let at = 0;
  layer.textContentItemsStr.forEach((text, i) => {
    const node = layer.textDivs[i]?.firstChild;
    if (node instanceof Text) pieces.push({ node, start: at });
    at += text.length;
  });
  return matches.map((m) => rangeOf(pieces, m));
}

async function pageTexts(opened: Opened): Promise<string[]> {
  const texts: string[] = [];
  for (let n = 1; n <= opened.doc.total; n++) {
    const page = await opened.doc.page(n);
    const content = await opened.doc.guard(page.getTextContent());
    texts.push(content.items.map((item) => ('str' in item ? item.str : '')).join(''));
  }
  return texts;
}

export function PdfView(props: PdfProps) {
  const { source, zoom, rotation, find, onCount, onPages, onScale } = props;
  const [opened, setOpened] = useState<Opened | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [sizes, setSizes] = useState<Array<Size | null>>([]);
  const [scroll, setScroll] = useState({ top: 0, tick: 0 });
  const [drawnTick, setDrawnTick] = useState(0);
  const scroller = useRef<HTMLDivElement>(null);
  const area = useBoxSize(scroller);
  const drawer = useRef<PageDrawer | null>(null);
  const blocks = useRef(new Map<number, HTMLDivElement>());
  const fail = useCallback((error: unknown) => setFailure(readFileMessage('pdf', error)), []);

  useEffect(() => {
    const abort = new AbortController();
    let doc: PdfDoc | null = null;
    (async () => {
      const module = await pdfModule();
      const pdfjs = await module.loadPdfJs();
      doc = await module.PdfDoc.open(source, abort.signal, { draw: true, ahead: true });
      if (abort.signal.aborted) return void doc.close();
      const first = await doc.page(1);
      const viewport = first.getViewport({ scale: 1 });
      const measured: Array<Size | null> = Array.from({ length: doc.total }, () => null);
      measured[0] = { width: viewport.width, height: viewport.height };
      if (abort.signal.aborted) return;
      const opening: Opened = { doc, pdfjs };
      drawer.current = new PageDrawer(
        doc,
        pdfjs,
        (n, _entry, points) => {
          setSizes((old) => {
            const known = old[n - 1];
            if (known && known.width === points.width && known.height === points.height) return old;
            const next = [...old];
            next[n - 1] = points;
            return next;
          });
          setDrawnTick((t) => t + 1);
        },
        fail,
      );
      setSizes(measured);
      setOpened(opening);
    })().catch((error: unknown) => {
      if (!abort.signal.aborted) fail(error);
    });
    return () => {
      abort.abort();
      drawer.current?.stop();
      drawer.current = null;
      void doc?.close();
    };
  }, [source, fail]);

  const layout = useMemo(() => {
    const usable = usableArea(area);
    const first = sizes[0] ?? UNMEASURED;
    const pages = sizes.map((size) => turned(size ?? first, rotation));
    const widths = pages.map((page) => Math.max(1, Math.round(shownWidth(zoom, usable, page))));
    const heights = pages.map((page, i) => blockHeight(widths[i]!, page));
    return { pages, widths, heights, tops: blockTops(heights) };
  }, [area, sizes, zoom, rotation]);

  const total = opened ? opened.doc.total : null;
  const current = currentPage(layout.tops, scroll.top, area.height);
  useEffect(() => onPages(current, total), [current, total, onPages]);
  useEffect(() => {
    const first = layout.pages[0];
    if (first && layout.widths[0]) onScale(shownPct(layout.widths[0], first));
  }, [layout, onScale]);

  // Draw what is near the visible area, nearest first; drop what went far.
  useEffect(() => {
    const pages = drawer.current;
    if (!opened || !pages || area.height === 0) return;
    const near = nearPages(layout.tops, layout.heights, scroll.top, area.height, RENDER_MARGIN);
    const keep = new Set(near);
    for (const n of [...pages.drawn.keys()]) if (!keep.has(n)) pages.drop(n);
    near.sort((a, b) => Math.abs(a - current) - Math.abs(b - current));
    pages.want(
      near.flatMap((n) => {
        const block = blocks.current.get(n);
        const width = layout.widths[n - 1]!;
        return block ? [{ n, key: `${width}:${rotation}`, block, width, rotation, withText: true }] : [];
      }),
    );
  }, [opened, layout, scroll, area.height, rotation, current]);

  const goTo = useCallback(
    (n: number) => {
      const element = scroller.current;
      if (element) element.scrollTop = scrollToPage(layout.tops, n);
    },
    [layout],
  );
  const goToSeq = props.goTo?.seq;
  useEffect(() => {
    if (props.goTo) goTo(props.goTo.page);
    // Only a new request moves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [goToSeq]);

  // Find: the page texts collected once per document, then the matches page by page.
  const texts = useRef<Promise<string[]> | null>(null);
  const [matches, setMatches] = useState<PageMatch[]>([]);
  useEffect(() => {
    if (!opened || find.applied.trim() === '') {
      setMatches([]);
      onCount(0);
      return;
    }
    let live = true;
    texts.current ??= pageTexts(opened);
    texts.current.then(
      (all) => {
        if (!live) return;
        const found = findInPages(all, find.applied);
        setMatches(found);
        onCount(found.length);
      },
      (error: unknown) => {
        texts.current = null;
        if (live) fail(error);
      },
    );
    return () => {
      live = false;
    };
  }, [opened, find.applied, onCount, fail]);

  const centred = useRef('');
  useEffect(() => {
    const target = matches[find.at];
    if (target) {
      const block = blocks.current.get(target.page);
      const element = scroller.current;
      if (block && element) {
        const top = layout.tops[target.page - 1] ?? 0;
        const bottom = top + (layout.heights[target.page - 1] ?? 0);
        if (bottom < element.scrollTop || top > element.scrollTop + element.clientHeight) goTo(target.page);
      }
    }
    // Only a change of the current match moves the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [matches, find.at]);

  useEffect(() => {
    const pages = drawer.current;
    if (!pages || matches.length === 0) {
      clearMarks();
      return;
    }
    const all: Range[] = [];
    let on: Range | null = null;
    const byPage = new Map<number, Array<{ match: PageMatch; index: number }>>();
    matches.forEach((match, index) => {
      const list = byPage.get(match.page) ?? [];
      list.push({ match, index });
      byPage.set(match.page, list);
    });
    for (const [n, entry] of pages.drawn) {
      const list = byPage.get(n);
      if (!entry.done || !entry.textLayer || !list) continue;
      layerRanges(
        entry.textLayer,
        list.map((l) => l.match),
      ).forEach((range, i) => {
        if (!range) return;
        all.push(range);
        if (list[i]!.index === find.at) on = range;
      });
    }
    showMarks(all, on);
    const key = `${find.applied}:${find.at}`;
    if (on && centred.current !== key) {
      centred.current = key;
      centreRange(on);
    }
  }, [matches, find.at, find.applied, drawnTick]);
  useEffect(() => () => clearMarks(), []);

  // The place shown (a page and how far down it) stays in view when the blocks change size: a
  // zoom, a turn, the page list opened beside.
  const anchor = useRef<{ page: number; within: number } | null>(null);
  const laidOut = useRef<number[]>([]);
  useLayoutEffect(() => {
    const element = scroller.current;
    const before = laidOut.current;
    laidOut.current = layout.widths;
    const place = anchor.current;
    if (!element || !place || before.length !== layout.widths.length) return;
    const n = place.page - 1;
    if (before[n] === layout.widths[n]) return;
    element.scrollTop = (layout.tops[n] ?? 0) + place.within * (layout.heights[n] ?? 0);
  }, [layout]);
  const frame = useRef(0);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  const onScroll = () => {
    const element = scroller.current;
    if (element) {
      const top = element.scrollTop;
      let n = 0;
      while (n + 1 < layout.tops.length && layout.tops[n + 1]! <= top) n++;
      const height = layout.heights[n] ?? 1;
      anchor.current = { page: n + 1, within: Math.max(0, (top - (layout.tops[n] ?? 0)) / height) };
    }
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() =>
      setScroll((s) => ({ top: scroller.current?.scrollTop ?? 0, tick: s.tick + 1 })),
    );
  };

  return (
    <div className="pdf-view">
      {props.thumbs && opened ? (
        <PdfThumbs opened={opened} sizes={sizes} current={current} onGo={goTo} onFailed={fail} />
      ) : null}
      <div ref={scroller} className="viewer-scroll pdf-pages" onScroll={onScroll}>
        {failure ? (
          <Failed message={failure} />
        ) : !opened ? (
          <Opening />
        ) : (
          layout.widths.map((width, i) => (
            <div
              key={i}
              className="pdf-page"
              data-page={i + 1}
              ref={(element) => {
                if (element) blocks.current.set(i + 1, element);
                else blocks.current.delete(i + 1);
              }}
              style={{ width, height: layout.heights[i] }}
            />
          ))
        )}
      </div>
    </div>
  );
}
