// What the views share: the size of their scroller, the bytes of the file read once with the
// view's life, and the find over the text a view shows in the page.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ByteSource } from '../fileText';
import { findMatches, type Match } from './findMatches';
import { centreRange, clearMarks, rangeOf, showMarks, shownText } from './marks';
import type { Size } from './pdfLayout';

export function useBoxSize(ref: RefObject<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}

export type Loaded<T> = { state: 'loading' } | { state: 'ready'; value: T } | { state: 'failed'; message: string };

/** Reads once for the view's life; the answer of a view that went is dropped. */
export function useLoaded<T>(
  load: (signal: AbortSignal) => Promise<T>,
  failure: (error: unknown) => string,
): Loaded<T> {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: 'loading' });
  const first = useRef({ load, failure });
  useEffect(() => {
    const abort = new AbortController();
    first.current.load(abort.signal).then(
      (value) => {
        if (!abort.signal.aborted) setLoaded({ state: 'ready', value });
      },
      (error: unknown) => {
        if (!abort.signal.aborted) setLoaded({ state: 'failed', message: first.current.failure(error) });
      },
    );
    return () => abort.abort();
  }, []);
  return loaded;
}

/** The first `limit` bytes of a source (all of it without a limit). */
export const readBytes = (source: ByteSource, limit = source.size) => source.read(0, Math.min(source.size, limit));

export interface FindState {
  applied: string;
  /** The current match. */
  at: number;
}

/** The find of a view whose text is in the page: its text nodes joined, the matches counted and
 *  marked, the current one centred. `ready` changes when the shown content does. */
export function useDomFind(
  root: RefObject<HTMLElement | null>,
  ready: unknown,
  find: FindState,
  onCount: (count: number) => void,
): void {
  const [found, setFound] = useState<{ pieces: ReturnType<typeof shownText>['pieces']; matches: Match[] } | null>(null);
  useEffect(() => {
    const element = root.current;
    if (!element || find.applied.trim() === '') {
      setFound(null);
      onCount(0);
      return;
    }
    const { text, pieces } = shownText(element);
    const matches = findMatches(text, find.applied);
    setFound({ pieces, matches });
    onCount(matches.length);
  }, [root, ready, find.applied, onCount]);
  useEffect(() => {
    if (!found || found.matches.length === 0) {
      clearMarks();
      return;
    }
    const ranges = found.matches.map((m) => rangeOf(found.pieces, m));
    const current = ranges[find.at] ?? null;
    showMarks(
      ranges.filter((r): r is Range => r !== null),
      current,
    );
    centreRange(current);
  }, [found, find.at]);
  useEffect(() => () => clearMarks(), []);
}
