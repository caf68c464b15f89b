// The search sheet "자료에서 찾기": one field searched 160 ms after the last key, the count line and
// the list of places found; Enter goes to the first place of the text as typed, the arrow keys move
// between the field and the places, Escape closes. Keys of an unfinished Hangul syllable are left
// to the input method.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { SheetLayer } from '../../ui/SheetLayer';
import { searchHits, type SearchHit } from './searchHits';
import '../../ui/styles/search.css';

export const SEARCH_DELAY_MS = 160;

const composing = (event: KeyboardEvent) => event.nativeEvent.isComposing || event.keyCode === 229;

function HitButton({ hit, onKey }: { hit: SearchHit; onKey: (event: KeyboardEvent<HTMLButtonElement>) => void }) {
  return (
    <button
      type="button"
      className="search-hit"
      onClick={() => void getPageStore().getState().goToHit(hit)}
      onKeyDown={onKey}
    >
      <span className="hit-source">{hit.doc.source}</span>
      <span className="hit-snippet">
        {hit.before}
        <mark>{hit.match}</mark>
        {hit.after}
      </span>
    </button>
  );
}

export function SearchSheet() {
  const store = getPageStore();
  const [query, setQuery] = useState(() => store.getState().takeSearchSeed());
  const [applied, setApplied] = useState(query);
  const [loaded, setLoaded] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // The index follows the data and the loaded texts.
  const data = usePage(
    useShallow((s) => [s.students, s.drafts, s.sections, s.notes, s.files, s.materialTexts, s.chats, s.conversations]),
  );
  useEffect(() => {
    let live = true;
    void store
      .getState()
      .loadSearchTexts()
      .then(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [store]);
  const index = useMemo(
    () => (loaded ? store.getState().searchIndex() : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [loaded, store, data],
  );
  useEffect(() => {
    const timer = setTimeout(() => setApplied(query), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const hits = useMemo(() => searchHits(index, applied), [index, applied]);
  const close = () => store.getState().closeSheet();

  const hitButtons = () => [...(list.current?.querySelectorAll<HTMLButtonElement>('.search-hit') ?? [])];
  const onFieldKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      if (!loaded) return;
      const first = searchHits(index, query)[0];
      if (first) void store.getState().goToHit(first);
    } else if (event.key === 'ArrowDown') {
      const first = hitButtons()[0];
      if (first) {
        event.preventDefault();
        first.focus();
      }
    }
  };
  const onHitKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (composing(event)) return;
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const buttons = hitButtons();
    const at = buttons.indexOf(event.currentTarget);
    if (event.key === 'ArrowDown') buttons[Math.min(at + 1, buttons.length - 1)]?.focus();
    else if (at <= 0) field.current?.focus();
    else buttons[at - 1]?.focus();
  };

  const blank = query.trim() === '' || applied.trim() === '';
  const count = blank ? '' : !loaded ? '읽는 중…' : hits.length > 0 ? `${hits.length}곳` : '찾은 곳이 없어요.';
  return (
    <SheetLayer label="자료에서 찾기" onCancel={close} className="search-sheet">
      <div className="sheet-head">
        <h2>자료에서 찾기</h2>
        <button type="button" className="btn ghost" onClick={close}>
          닫기
        </button>
      </div>
      <input
        ref={field}
        className="field search-field"
        type="search"
        aria-label="찾을 낱말"
        placeholder="찾을 낱말"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={onFieldKey}
      />
      <p className="search-count" role="status">
        {count}
      </p>
      <ul ref={list} className="search-hits" aria-label="찾은 곳">
        {!blank &&
          loaded &&
          hits.map((hit) => (
            <li key={`${hit.doc.id}:${hit.hit.start}`}>
              <HitButton hit={hit} onKey={onHitKey} />
            </li>
          ))}
      </ul>
    </SheetLayer>
  );
}
