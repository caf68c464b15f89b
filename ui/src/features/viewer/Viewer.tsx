// The file viewer beside the chat: the tabs "열린 파일" and the body of the active file (its
// toolbar, the find bar and the view of its kind). The viewer's root holds the focus; its keys
// and Ctrl+wheel are handled on it and kept from the page's own.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import type { MaterialRecord } from '../../bridge/records';
import { getPageStore, usePage } from '../../store';
import { DocView } from './DocView';
import { FindBar } from './FindBar';
import { moveMatch } from './findMatches';
import { ImageView } from './ImageView';
import { PdfView } from './PdfView';
import { SheetView } from './SheetView';
import { TextView } from './TextView';
import { bodyKey, imageMediaType, viewerExtension, viewerKindOf, type ViewerKind } from './viewerKind';
import { ViewerToolbar } from './ViewerToolbar';
import '../../ui/styles/viewer.css';
import { startZoom, stepped, WheelGate, type Fit, type ViewZoom } from './zoom';

const FIND_DELAY_MS = 180;

const ICONS: Readonly<Record<ViewerKind, string>> = { pdf: 'PDF', image: '사진', text: 'TXT', sheet: 'X', doc: 'W' };

type KeyHandler = (event: ReactKeyboardEvent) => void;

const inInput = (target: EventTarget | null) =>
  target instanceof HTMLElement && target.closest('input, textarea, select, [contenteditable="true"]') !== null;

function FileBody(props: {
  file: MaterialRecord;
  kind: ViewerKind;
  keys: React.MutableRefObject<KeyHandler | null>;
  wheel: React.MutableRefObject<((direction: 1 | -1) => void) | null>;
  focusViewer: () => void;
}) {
  const { file, kind, focusViewer } = props;
  const source = useMemo(() => getPageStore().getState().originalSource(file.id), [file.id]);
  const [zoom, setZoom] = useState<ViewZoom>(() => startZoom(kind));
  const [fitPct, setFitPct] = useState(100);
  const [rotation, setRotation] = useState(0);
  const [thumbs, setThumbs] = useState(false);
  const [pages, setPages] = useState<{ current: number; total: number | null }>({ current: 1, total: null });
  const [goTo, setGoTo] = useState<{ page: number; seq: number } | null>(null);
  const [findOpen, setFindOpen] = useState(false);
  const [focusSeq, setFocusSeq] = useState(0);
  const [typed, setTyped] = useState('');
  const [find, setFind] = useState({ applied: '', at: 0 });
  const [count, setCount] = useState(0);
  const timer = useRef<number | undefined>(undefined);

  const shownPct = zoom.fit ? fitPct : zoom.pct;
  const step = useCallback((direction: 1 | -1) => setZoom((z) => stepped(z.fit ? fitPct : z.pct, direction)), [fitPct]);
  const reset = () => setZoom(startZoom(kind));
  const apply = useCallback((text: string) => {
    window.clearTimeout(timer.current);
    setFind({ applied: text, at: 0 });
  }, []);
  const move = useCallback(
    (direction: 1 | -1) => setFind((f) => ({ ...f, at: moveMatch(f.at, count, direction) })),
    [count],
  );
  const openFind = () => {
    if (kind === 'image') return;
    setFindOpen(true);
    setFocusSeq((n) => n + 1);
  };
  const closeFind = () => {
    window.clearTimeout(timer.current);
    setFindOpen(false);
    setTyped('');
    setFind({ applied: '', at: 0 });
    focusViewer();
  };
  const goToPage = (page: number) => setGoTo((g) => ({ page, seq: (g?.seq ?? 0) + 1 }));
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const onPages = useCallback((current: number, total: number | null) => setPages({ current, total }), []);
  const onScale = useCallback((pct: number) => setFitPct(pct), []);
  const onCount = useCallback((n: number) => setCount(n), []);

  props.wheel.current = step;
  props.keys.current = (event) => {
    if (event.nativeEvent.isComposing) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key;
    let done = true;
    if (ctrl && !event.altKey && (key === 'f' || key === 'F') && kind !== 'image') openFind();
    else if (ctrl && (key === '+' || key === '=' || event.code === 'NumpadAdd')) step(1);
    else if (ctrl && (key === '-' || key === '_' || event.code === 'NumpadSubtract')) step(-1);
    else if (ctrl && (key === '0' || event.code === 'Numpad0')) reset();
    else if (!ctrl && key === 'F3' && find.applied.trim() !== '') move(event.shiftKey ? -1 : 1);
    else if (!ctrl && !event.altKey && kind === 'pdf' && !inInput(event.target) && key === 'PageDown')
      goToPage(Math.min(pages.total ?? 1, pages.current + 1));
    else if (!ctrl && !event.altKey && kind === 'pdf' && !inInput(event.target) && key === 'PageUp')
      goToPage(Math.max(1, pages.current - 1));
    else if (
      !ctrl &&
      !event.altKey &&
      !inInput(event.target) &&
      (key === 'n' || key === 'N') &&
      find.applied.trim() !== ''
    )
      move(key === 'n' ? 1 : -1);
    else done = false;
    if (done) event.preventDefault();
  };

  const findState = find;
  const view = !source ? null : kind === 'pdf' ? (
    <PdfView
      source={source}
      zoom={zoom}
      rotation={rotation}
      thumbs={thumbs}
      find={findState}
      onCount={onCount}
      goTo={goTo}
      onPages={onPages}
      onScale={onScale}
    />
  ) : kind === 'image' ? (
    <ImageView
      source={source}
      mediaType={imageMediaType(viewerExtension(file))}
      zoom={zoom}
      rotation={rotation}
      onScale={onScale}
    />
  ) : kind === 'text' ? (
    <TextView source={source} pct={zoom.pct} find={findState} onCount={onCount} />
  ) : kind === 'sheet' ? (
    <SheetView source={source} pct={zoom.pct} find={findState} onCount={onCount} />
  ) : (
    <DocView source={source} pct={zoom.pct} find={findState} onCount={onCount} />
  );

  return (
    <div className="viewer-body" data-kind={kind}>
      <ViewerToolbar
        name={file.name ?? ''}
        kind={kind}
        shownPct={shownPct}
        fit={zoom.fit}
        thumbs={thumbs}
        page={pages.current}
        total={pages.total}
        findOpen={findOpen}
        onThumbs={() => setThumbs((t) => !t)}
        onPage={goToPage}
        onStep={step}
        onActualSize={() => setZoom({ fit: null, pct: 100 })}
        onFit={(fit: Exclude<Fit, null>) => setZoom((z) => ({ ...z, fit }))}
        onTurn={() => setRotation((r) => (r + 90) % 360)}
        onFind={() => (findOpen ? closeFind() : openFind())}
        onOriginal={() => void getPageStore().getState().openWithSystem(file.id)}
      />
      {findOpen ? (
        <FindBar
          typed={typed}
          current={find.at}
          count={count}
          focusSeq={focusSeq}
          onType={(text) => {
            setTyped(text);
            window.clearTimeout(timer.current);
            timer.current = window.setTimeout(() => apply(text), FIND_DELAY_MS);
          }}
          onEnter={(back) => (typed !== find.applied ? apply(typed) : move(back ? -1 : 1))}
          onMove={move}
          onClose={closeFind}
        />
      ) : null}
      <div className="viewer-content">{view}</div>
    </div>
  );
}

function Tab({ file, on }: { file: MaterialRecord; on: boolean }) {
  const name = file.name ?? '';
  const kind = viewerKindOf(file);
  const state = getPageStore().getState;
  return (
    <span
      className={`viewer-tab${on ? ' on' : ''}`}
      onMouseDown={(e) => {
        if (e.button === 1) e.preventDefault();
      }}
      onAuxClick={(e) => {
        if (e.button === 1) state().closeTab(file.id);
      }}
    >
      <button
        type="button"
        role="tab"
        aria-selected={on}
        className="viewer-tab-main"
        title={name}
        onClick={() => state().activateTab(file.id)}
      >
        <span className="file-icon small" aria-hidden="true">
          {kind ? ICONS[kind] : '?'}
        </span>
        <span className="viewer-tab-name">{name}</span>
      </button>
      <button
        type="button"
        className="viewer-tab-close"
        aria-label={`${name} 닫기`}
        onClick={() => state().closeTab(file.id)}
      >
        ×
      </button>
    </span>
  );
}

export function Viewer() {
  const viewTabs = usePage((s) => s.viewTabs);
  const viewOn = usePage((s) => s.viewOn);
  const files = usePage((s) => s.files);
  const root = useRef<HTMLElement>(null);
  const keys = useRef<KeyHandler | null>(null);
  const wheel = useRef<((direction: 1 | -1) => void) | null>(null);
  const tabs = viewTabs.flatMap((id) => files.filter((f) => f.id === id).slice(0, 1));
  const active = tabs.find((f) => f.id === viewOn) ?? null;
  const kind = active ? viewerKindOf(active) : null;
  const opened = viewOn;
  const anyTabs = tabs.length > 0;

  useEffect(() => {
    if (opened) root.current?.focus({ preventScroll: true });
  }, [opened]);

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const gate = new WheelGate();
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const direction = gate.feed(event.deltaY, event.timeStamp);
      if (direction !== 0) wheel.current?.(direction);
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, [anyTabs]);

  if (tabs.length === 0) return null;
  return (
    <section
      ref={root}
      className="viewer glass"
      aria-label="파일 보기"
      data-viewer=""
      tabIndex={0}
      onKeyDown={(event) => keys.current?.(event)}
    >
      <div className="viewer-tabs" role="tablist" aria-label="열린 파일">
        {tabs.map((file) => (
          <Tab key={file.id} file={file} on={file.id === viewOn} />
        ))}
      </div>
      {active && kind ? (
        <FileBody
          key={bodyKey(active)}
          file={active}
          kind={kind}
          keys={keys}
          wheel={wheel}
          focusViewer={() => root.current?.focus({ preventScroll: true })}
        />
      ) : null}
    </section>
  );
}
