// The right-click menu: opened by a right click, by the menu key or by Shift+F10 on the object
// under the pointer or the focus; placed at the point inside the window; driven by the arrow
// keys, Enter, Space, Escape and Tab or by the mouse; closed by a press outside, a later scroll
// of the teacher's, a resize or the window losing the focus. The browser's own menu never shows
// in the page.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { getPageStore, usePage } from '../../store';
import { placePopup, windowBounds } from '../../ui/placement';
import { EntryList } from '../frame';
import { isItem, nextEnabled, type MenuEntry, type MenuItem } from '../frame';
import { currentContextItems, rememberField, runContextItem } from './actions';
import type { CtxTarget } from './menus';
import { findTarget, keyboardPoint } from './targets';

/** A wheel this soon after opening (the wheel that came with the click) keeps the menu. */
export const SCROLL_GRACE_MS = 250;

const MENU_CLASS = 'ctx-menu';

// Over a sheet, the memo pop-up or the menu itself only class and selection menus open.
function allowedAt(element: Element | null, target: CtxTarget): boolean {
  if (!element?.closest(`.sheet-layer, .memo-popup, .${MENU_CLASS}`)) return true;
  return target.kind === 'class' || target.kind === 'selection';
}

function open(element: Element | null, x: number, y: number, returnFocus: Element | null): void {
  const target = findTarget(element);
  if (!allowedAt(element, target)) return;
  const items = currentContextItems(target);
  if (items.length === 0) return;
  const field = element?.closest('input, textarea');
  rememberField(
    target.kind === 'selection' && (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)
      ? field
      : null,
  );
  openedFrom = returnFocus instanceof HTMLElement ? returnFocus : null;
  getPageStore().getState().openContextMenu(x, y, target);
}

// Where the focus goes back to when the menu closes without running an item.
let openedFrom: HTMLElement | null = null;

/** Installs the opening of the menus (once, by the frame). */
export function useContextMenus(): void {
  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      event.preventDefault();
      const element = event.target instanceof Element ? event.target : null;
      open(element, event.clientX, event.clientY, document.activeElement);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return;
      const menuKey = event.key === 'ContextMenu' && !event.ctrlKey && !event.altKey && !event.metaKey;
      const shiftF10 = event.key === 'F10' && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
      if (!menuKey && !shiftF10) return;
      event.preventDefault();
      const focused = document.activeElement;
      const { x, y } = keyboardPoint(focused);
      open(focused, x, y, focused);
    };
    document.addEventListener('contextmenu', onContextMenu);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('contextmenu', onContextMenu);
      window.removeEventListener('keydown', onKey);
    };
  }, []);
}

function firstEnabled(entries: readonly MenuEntry[]): number {
  return nextEnabled(entries, -1, 1);
}

export function ContextMenu() {
  const menu = usePage((s) => s.ctxMenu);
  if (!menu) return null;
  return <OpenMenu key={`${menu.x},${menu.y},${JSON.stringify(menu.target)}`} />;
}

function OpenMenu() {
  const menu = usePage((s) => s.ctxMenu)!;
  const [entries] = useState<MenuEntry[]>(() => currentContextItems(menu.target));
  const [hot, setHot] = useState(() => firstEnabled(entries));
  const [keyboard, setKeyboard] = useState(true);
  const [place, setPlace] = useState<{ left: number; top: number; maxHeight?: number } | null>(null);
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  const box = useRef<HTMLDivElement>(null);
  const openedAt = useRef(performance.now());

  const close = (refocus: boolean) => {
    getPageStore().getState().closeContextMenu();
    if (refocus && openedFrom?.isConnected) openedFrom.focus();
    openedFrom = null;
  };

  const run = (item: MenuItem) => {
    if (item.disabled) return;
    close(false);
    runContextItem(menu.target, item.id);
  };

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const placed = placePopup(
      { at: 'point', x: menu.x, y: menu.y },
      element.offsetWidth,
      element.scrollHeight,
      windowBounds(size.width, size.height),
    );
    setPlace({ left: placed.left, top: placed.top, maxHeight: placed.maxHeight });
  }, [menu.x, menu.y, size]);
  // The menu takes the focus once it is shown (a hidden element cannot have it).
  const shown = place !== null;
  useEffect(() => {
    if (shown) box.current?.focus();
  }, [shown]);

  useEffect(() => {
    const inside = (event: Event) => event.target instanceof Node && box.current?.contains(event.target) === true;
    const onPress = (event: MouseEvent) => {
      if (!inside(event)) close(false);
    };
    // The teacher scrolls with the wheel or a finger; the scroll events themselves are left
    // alone, since the page moves its own content (a list that changes, a log that follows an
    // answer) and a scroll begun before the menu opened can still be arriving on a busy machine:
    // neither may take the menu from under the pointer.
    const onScroll = (event: Event) => {
      if (inside(event)) return;
      if (performance.now() - openedAt.current > SCROLL_GRACE_MS) close(false);
    };
    const onResize = () => {
      // Placed again first; a resize of the window then closes the menu.
      setSize({ width: window.innerWidth, height: window.innerHeight });
      close(false);
    };
    const onBlur = () => close(false);
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('wheel', onScroll, true);
    document.addEventListener('touchmove', onScroll, true);
    window.addEventListener('resize', onResize);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('wheel', onScroll, true);
      document.removeEventListener('touchmove', onScroll, true);
      window.removeEventListener('resize', onResize);
      window.removeEventListener('blur', onBlur);
    };
    // The listeners live as long as this menu.
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    const key = event.key;
    if (key === 'ArrowDown' || key === 'ArrowUp') {
      event.preventDefault();
      setKeyboard(true);
      const next = nextEnabled(entries, hot < 0 ? (key === 'ArrowDown' ? -1 : 0) : hot, key === 'ArrowDown' ? 1 : -1);
      if (next >= 0) setHot(next);
    } else if (key === 'Enter' || key === ' ') {
      event.preventDefault();
      const entry = entries[hot];
      if (isItem(entry)) run(entry);
    } else if (key === 'Escape' || key === 'Tab') {
      event.preventDefault();
      close(true);
    }
    // Keys meant for the menu go no further (the page's shortcuts stay quiet while it is open).
    event.stopPropagation();
  };

  return (
    <div
      ref={box}
      className={`menu-popup glass-strong ${MENU_CLASS}`}
      role="menu"
      aria-label="메뉴"
      tabIndex={-1}
      style={place ? { ...place, visibility: 'visible' } : { left: 0, top: 0, visibility: 'hidden' }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      <EntryList
        entries={entries}
        hot={hot}
        keyboard={keyboard}
        onHover={(index) => {
          const entry = entries[index];
          if (isItem(entry) && !entry.disabled) {
            setKeyboard(false);
            setHot(index);
          }
        }}
        onRun={(item) => run(item)}
      />
    </div>
  );
}
