// A small list picker: a button showing the current entry and a list laid over the page below
// it, kept inside the window. Keyboard: arrows, Home/End, Enter/Space, Escape, Tab.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import type { PickerEntry } from '../features/classes/classEntries';
import { placePopup, windowBounds } from './placement';

const dataAttributes = (data: Readonly<Record<string, string>> | undefined) =>
  Object.fromEntries(Object.entries(data ?? {}).map(([name, value]) => [`data-${name}`, value]));

export interface ListPickerProps {
  label: string;
  value: string | null;
  display?: string;
  entries: readonly PickerEntry[];
  onPick: (value: string) => void;
  note?: string;
  disabled?: boolean;
  small?: boolean;
}

type Choice = Extract<PickerEntry, { value: string }>;
const isChoice = (entry: PickerEntry | undefined): entry is Choice =>
  !!entry && !('separator' in entry && entry.separator);
const enabled = (entry: PickerEntry | undefined) => isChoice(entry) && !entry.disabled;

function titleBarHeight(): number {
  const value = getComputedStyle(document.documentElement).getPropertyValue('--tb-h');
  return document.documentElement.classList.contains('own-title') ? parseFloat(value) || 0 : 0;
}

export function ListPicker(props: ListPickerProps) {
  const { label, value, entries, onPick } = props;
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const current = entries.find((entry) => isChoice(entry) && entry.value === value) as Choice | undefined;

  const step = useCallback(
    (from: number, direction: 1 | -1) => {
      for (let i = 1; i <= entries.length; i++) {
        const at = (from + direction * i + entries.length * 2) % entries.length;
        if (enabled(entries[at])) return at;
      }
      return -1;
    },
    [entries],
  );

  const openList = () => {
    const at = entries.findIndex((entry) => isChoice(entry) && entry.value === value);
    setHighlight(enabled(entries[at]) ? at : step(-1, 1));
    setOpen(true);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const pick = (entry: PickerEntry | undefined) => {
    if (!enabled(entry) || !isChoice(entry)) return;
    close(true);
    if (entry.value !== value) onPick(entry.value);
  };

  const place = useCallback(() => {
    const anchor = button.current?.getBoundingClientRect();
    const popup = list.current;
    if (!anchor || !popup) return;
    popup.style.minWidth = `${anchor.width}px`;
    popup.style.maxHeight = '';
    const { width, height } = popup.getBoundingClientRect();
    const spot = placePopup(
      { at: 'below', rect: anchor },
      width,
      height,
      windowBounds(window.innerWidth, window.innerHeight, titleBarHeight()),
    );
    popup.style.left = `${Math.round(spot.left)}px`;
    popup.style.top = `${Math.round(spot.top)}px`;
    if (spot.maxHeight !== undefined) popup.style.maxHeight = `${Math.floor(spot.maxHeight)}px`;
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    place();
    list.current?.focus();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const outside = (event: Event) => {
      const target = event.target as Node | null;
      if (target && (list.current?.contains(target) || button.current?.contains(target))) return;
      if (target instanceof Element && target.closest('[data-context-menu]')) return;
      setOpen(false);
    };
    // A scroll closes the list when the teacher scrolls (wheel, touch) or when it moves the
    // button; the page's own scrolling elsewhere (a log following new content) leaves it open.
    const moved = (event: Event) => {
      const target = event.target;
      if (target instanceof Node && button.current && !target.contains(button.current)) return;
      outside(event);
    };
    const shut = () => setOpen(false);
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('wheel', outside, { capture: true, passive: true });
    document.addEventListener('touchmove', outside, { capture: true, passive: true });
    document.addEventListener('scroll', moved, true);
    window.addEventListener('resize', shut);
    window.addEventListener('blur', shut);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('wheel', outside, true);
      document.removeEventListener('touchmove', outside, true);
      document.removeEventListener('scroll', moved, true);
      window.removeEventListener('resize', shut);
      window.removeEventListener('blur', shut);
    };
  }, [open]);

  useEffect(() => {
    if (open && highlight >= 0) {
      list.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView({ block: 'nearest' });
    }
  }, [open, highlight]);

  const onButtonKey = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openList();
    }
  };
  const onListKey = (event: KeyboardEvent) => {
    const keys: Record<string, () => void> = {
      ArrowDown: () => setHighlight((at) => step(at, 1)),
      ArrowUp: () => setHighlight((at) => step(at < 0 ? 0 : at, -1)),
      Home: () => setHighlight(step(-1, 1)),
      End: () => setHighlight(step(0, -1)),
      Enter: () => pick(entries[highlight]),
      ' ': () => pick(entries[highlight]),
      Escape: () => close(true),
    };
    if (event.key === 'Tab') {
      setOpen(false);
      return;
    }
    const run = keys[event.key];
    if (!run) return;
    event.preventDefault();
    run();
  };

  return (
    <>
      <button
        ref={button}
        type="button"
        className={`picker${props.small ? ' small' : ''}`}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onButtonKey}
      >
        <span className="picker-text">{props.display ?? current?.label ?? ''}</span>
        <span className="picker-arrow" aria-hidden="true">
          ▾
        </span>
      </button>
      {open &&
        createPortal(
          <div ref={list} className="picker-list" role="listbox" aria-label={label} tabIndex={-1} onKeyDown={onListKey}>
            {props.note && <div className="picker-note">{props.note}</div>}
            {entries.map((entry, index) =>
              !isChoice(entry) ? (
                <div key={`sep-${index}`} className="picker-sep" role="separator" />
              ) : (
                <div
                  key={`${entry.value}-${index}`}
                  data-index={index}
                  role="option"
                  {...dataAttributes(entry.data)}
                  aria-selected={entry.value === value}
                  aria-disabled={entry.disabled ? true : undefined}
                  title={typeof entry.disabled === 'string' ? entry.disabled : undefined}
                  className={`picker-entry${index === highlight ? ' hot' : ''}`}
                  onMouseEnter={() => enabled(entry) && setHighlight(index)}
                  onClick={() => pick(entry)}
                >
                  <span className="picker-check" aria-hidden="true">
                    {entry.value === value ? '✓' : ''}
                  </span>
                  <span className="picker-label">{entry.label}</span>
                  {entry.tag && <span className="picker-tag">{entry.tag}</span>}
                </div>
              ),
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
