// The menu bar in the plain row above the work area: six top menus with their access keys, each
// opening a list of items (shortcut, check mark, submenu, the reason a disabled item cannot run).
// Driven by the mouse, by Alt or F10 and the arrow keys, and by Alt with an access key. The
// menus are worked out afresh whenever one opens.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { usePage } from '../../store';
import type { PlacementRequest } from '../../ui/placement';
import { usePopupPlace } from '../../ui/usePopupPlace';
import { AIM_WAIT_MS, aimsAtSubmenu, type Point } from './aim';
import { runCommand } from './dispatcher';
import { isItem, nextEnabled, type MenuEntry, type MenuItem, type TopMenu } from './menuModel';
import { currentMenus } from './menuState';
import { UpdatePill } from '../update';

interface Open {
  menu: number;
  hot: number;
  /** The open submenu of item `hot`, with its own highlight. */
  sub: number | null;
}

const enabledSub = (item: MenuEntry | undefined): item is MenuItem & { submenu: MenuEntry[] } =>
  isItem(item) && !item.disabled && Array.isArray(item.submenu) && item.submenu.length > 0;

function Positioned(props: { request: PlacementRequest; className: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const style = usePopupPlace(props.request, box);
  return (
    <div
      ref={box}
      className={props.className}
      role="menu"
      style={style ? { ...style, visibility: 'visible' } : { left: 0, top: 0, visibility: 'hidden' }}
    >
      {props.children}
    </div>
  );
}

function ItemRow(props: {
  item: MenuItem;
  hot: boolean;
  keyboard: boolean;
  onHover: () => void;
  onRun: () => void;
  rowRef?: (element: HTMLDivElement | null) => void;
}) {
  const { item } = props;
  const reason = typeof item.disabled === 'string' ? item.disabled : undefined;
  const role = item.radio ? 'menuitemradio' : item.checked !== undefined ? 'menuitemcheckbox' : 'menuitem';
  return (
    <div
      ref={props.rowRef}
      role={role}
      aria-checked={item.checked}
      aria-disabled={item.disabled ? true : undefined}
      aria-haspopup={item.submenu ? 'menu' : undefined}
      aria-keyshortcuts={item.shortcut}
      title={reason}
      className={`menu-item${props.hot ? ' hot' : ''}${props.hot && props.keyboard ? ' kbd' : ''}${item.disabled ? ' disabled' : ''}${item.primary ? ' primary' : ''}`}
      onMouseEnter={props.onHover}
      onMouseDown={(event) => event.preventDefault()}
      onClick={props.onRun}
    >
      <span className="menu-check" aria-hidden="true">
        {item.checked ? '✓' : ''}
      </span>
      <span className="menu-text">
        <span className="menu-label">{item.label}</span>
        {(reason ?? item.note) && <span className="menu-reason">{reason ?? item.note}</span>}
      </span>
      {item.shortcut && <span className="menu-shortcut">{item.shortcut}</span>}
      {item.detail && <span className="menu-detail">{item.detail}</span>}
      {item.submenu && (
        <span className="menu-arrow" aria-hidden="true">
          ›
        </span>
      )}
    </div>
  );
}

export function EntryList(props: {
  entries: readonly MenuEntry[];
  hot: number;
  keyboard: boolean;
  onHover: (index: number) => void;
  onRun: (item: MenuItem, index: number) => void;
  rowRef?: (index: number, element: HTMLDivElement | null) => void;
}) {
  return (
    <>
      {props.entries.map((entry, index) =>
        isItem(entry) ? (
          <ItemRow
            key={entry.id}
            item={entry}
            hot={index === props.hot}
            keyboard={props.keyboard}
            onHover={() => props.onHover(index)}
            onRun={() => props.onRun(entry, index)}
            rowRef={props.rowRef ? (element) => props.rowRef?.(index, element) : undefined}
          />
        ) : (
          <div key={`sep-${index}`} className="menu-sep" role="separator" />
        ),
      )}
    </>
  );
}

const OPEN_ITEM = 'mrd-open-menu-item';

/** Opens a top menu with one of its items highlighted and its submenu open (e.g. "도구 → 모델"). */
export function openMenuItem(key: string, item: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_ITEM, { detail: { key, item } }));
}

export function MenuBar() {
  const blocked = usePage((s) => s.sheet !== null || s.memoOpen);
  const [menus, setMenus] = useState<TopMenu[]>(() => currentMenus(false));
  const [open, setOpen] = useState<Open | null>(null);
  const [cues, setCues] = useState(false);
  const [keyboard, setKeyboard] = useState(false);
  const bar = useRef<HTMLElement>(null);
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const rows = useRef<Array<HTMLDivElement | null>>([]);
  const before = useRef<Element | null>(null);
  const altAlone = useRef(false);
  // The latest pointer positions (oldest first) and a highlight change waiting while the pointer
  // heads for the open submenu.
  const moves = useRef<Point[]>([]);
  const aimTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const stopAim = () => clearTimeout(aimTimer.current);

  const barHasFocus = () => !!bar.current && bar.current.contains(document.activeElement);
  const focusTop = (index: number) => buttons.current[index]?.focus();

  const openMenu = useCallback((menu: number, at: 'first' | 'last' | 'none') => {
    const fresh = currentMenus(false);
    setMenus(fresh);
    const items = fresh[menu]?.items ?? [];
    const hot = at === 'none' ? -1 : nextEnabled(items, at === 'first' ? -1 : 0, at === 'first' ? 1 : -1);
    setOpen({ menu, hot, sub: null });
    buttons.current[menu]?.focus();
  }, []);

  const leave = useCallback(() => {
    setOpen(null);
    setCues(false);
    const back = before.current;
    before.current = null;
    if (back instanceof HTMLElement && back !== document.body && back.isConnected) back.focus();
    if (bar.current?.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
  }, []);

  const enterBar = useCallback(() => {
    before.current = document.activeElement;
    setCues(true);
    setKeyboard(true);
    focusTop(0);
  }, []);

  const toggleBar = useCallback(() => {
    if (blocked) {
      setCues(false);
      return;
    }
    if (barHasFocus()) leave();
    else enterBar();
  }, [blocked, enterBar, leave]);

  const run = (item: MenuItem) => {
    if (item.disabled || item.submenu) return;
    leave();
    runCommand(item.id);
  };

  // Alt alone, F10 and Alt with an access key, page-wide.
  useEffect(() => {
    const onDown = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Alt') {
        altAlone.current = !event.ctrlKey && !event.repeat && event.location !== 2;
        if (!event.ctrlKey && !event.repeat && !blocked) setCues(true);
        else setCues(false);
        return;
      }
      altAlone.current = false;
      if (event.defaultPrevented || event.isComposing) return;
      if (event.key === 'F10' && !event.altKey && !event.ctrlKey && !event.shiftKey && !event.metaKey) {
        event.preventDefault();
        toggleBar();
        return;
      }
      if (event.altKey && !event.ctrlKey && !event.shiftKey && !event.metaKey && !blocked) {
        const letter = /^Key([A-Z])$/.exec(event.code)?.[1] ?? event.key.toUpperCase();
        const index = menus.findIndex((menu) => menu.key === letter);
        if (index < 0) return;
        event.preventDefault();
        if (!barHasFocus()) before.current = document.activeElement;
        setCues(true);
        setKeyboard(true);
        openMenu(index, 'first');
      }
    };
    const onUp = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Alt') return;
      const alone = altAlone.current;
      altAlone.current = false;
      if (alone) {
        event.preventDefault();
        toggleBar();
      } else if (!barHasFocus()) setCues(false);
    };
    const onPress = (event: MouseEvent) => {
      altAlone.current = false;
      if (bar.current?.contains(event.target as Node)) return;
      if (event.target instanceof Element && event.target.closest('.menu-popup')) return;
      setOpen(null);
      if (!barHasFocus()) setCues(false);
    };
    const onBlur = () => {
      setOpen(null);
      if (!barHasFocus()) setCues(false);
    };
    const onResize = () => setOpen(null);
    const onMove = (event: MouseEvent) => {
      moves.current = [...moves.current.slice(-7), { x: event.clientX, y: event.clientY }];
    };
    document.addEventListener('mousemove', onMove);
    window.addEventListener('keydown', onDown);
    window.addEventListener('keyup', onUp);
    document.addEventListener('mousedown', onPress);
    window.addEventListener('blur', onBlur);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('keydown', onDown);
      window.removeEventListener('keyup', onUp);
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('mousemove', onMove);
      clearTimeout(aimTimer.current);
    };
  }, [blocked, menus, openMenu, toggleBar]);

  // A request from elsewhere in the page (a right-click menu) to show one item's submenu.
  useEffect(() => {
    const onRequest = (event: Event) => {
      const { key, item } = (event as CustomEvent<{ key: string; item: string }>).detail;
      const fresh = currentMenus(false);
      const menu = fresh.findIndex((m) => m.key === key);
      const items = fresh[menu]?.items ?? [];
      const hot = items.findIndex((entry) => isItem(entry) && entry.id === item);
      if (hot < 0) return;
      const entry = items[hot];
      if (!barHasFocus()) before.current = document.activeElement;
      setMenus(fresh);
      setCues(true);
      setKeyboard(true);
      setOpen({ menu, hot, sub: enabledSub(entry) ? nextEnabled(entry.submenu, -1, 1) : null });
      buttons.current[menu]?.focus();
    };
    window.addEventListener(OPEN_ITEM, onRequest);
    return () => window.removeEventListener(OPEN_ITEM, onRequest);
  }, []);

  const current = open ? menus[open.menu] : undefined;
  const hotItem = open && current ? current.items[open.hot] : undefined;
  const subItems = open && open.sub !== null && enabledSub(hotItem) ? hotItem.submenu : null;

  const moveTop = (focused: number, direction: 1 | -1) => {
    const next = (focused + direction + menus.length) % menus.length;
    if (open) openMenu(next, 'first');
    else focusTop(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.nativeEvent.isComposing) return;
    setKeyboard(true);
    const focused = Math.max(
      0,
      buttons.current.findIndex((b) => b === document.activeElement),
    );
    const items = current?.items ?? [];
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    switch (event.key) {
      case 'Escape':
        handled();
        if (open?.sub !== null && open) setOpen({ ...open, sub: null });
        else if (open) setOpen(null);
        else leave();
        return;
      case 'Tab':
        setOpen(null);
        setCues(false);
        return;
      case 'ArrowLeft':
        handled();
        if (open && open.sub !== null) setOpen({ ...open, sub: null });
        else moveTop(focused, -1);
        return;
      case 'ArrowRight':
        handled();
        if (open && open.sub === null && enabledSub(hotItem)) {
          setOpen({ ...open, sub: nextEnabled(hotItem.submenu, -1, 1) });
        } else moveTop(open ? open.menu : focused, 1);
        return;
      case 'ArrowDown':
      case 'ArrowUp': {
        handled();
        const direction = event.key === 'ArrowDown' ? 1 : -1;
        if (!open) openMenu(focused, direction > 0 ? 'first' : 'last');
        else if (open.sub !== null && subItems) setOpen({ ...open, sub: nextEnabled(subItems, open.sub, direction) });
        else setOpen({ ...open, hot: nextEnabled(items, open.hot, direction) });
        return;
      }
      case 'Enter':
      case ' ': {
        handled();
        if (!open) {
          openMenu(focused, 'first');
          return;
        }
        if (open.sub !== null && subItems) {
          const item = subItems[open.sub];
          if (isItem(item)) run(item);
          return;
        }
        if (enabledSub(hotItem)) setOpen({ ...open, sub: nextEnabled(hotItem.submenu, -1, 1) });
        else if (isItem(hotItem)) run(hotItem);
        return;
      }
      default: {
        if (event.altKey || event.ctrlKey || event.metaKey) return;
        const letter = /^Key([A-Z])$/.exec(event.code)?.[1] ?? event.key.toUpperCase();
        const index = menus.findIndex((menu) => menu.key === letter);
        if (index >= 0) {
          handled();
          openMenu(index, 'first');
        }
      }
    }
  };

  const topRect = open ? buttons.current[open.menu]?.getBoundingClientRect() : undefined;
  const hotRect = open && open.sub !== null ? rows.current[open.hot]?.getBoundingClientRect() : undefined;

  return (
    <nav ref={bar} className={`menu-row${cues ? ' cues' : ''}`} role="menubar" aria-label="메뉴" onKeyDown={onKeyDown}>
      {menus.map((menu, index) => (
        <button
          key={menu.key}
          ref={(element) => {
            buttons.current[index] = element;
          }}
          type="button"
          role="menuitem"
          className={`menu-top${open?.menu === index ? ' open' : ''}`}
          aria-haspopup="menu"
          aria-expanded={open?.menu === index}
          aria-keyshortcuts={`Alt+${menu.key}`}
          disabled={blocked}
          tabIndex={-1}
          onMouseDown={(event) => {
            if (!barHasFocus()) before.current = document.activeElement;
            event.preventDefault();
          }}
          onClick={() => {
            setKeyboard(false);
            if (open?.menu === index) leave();
            else openMenu(index, 'none');
          }}
          onMouseEnter={() => {
            if (open && open.menu !== index) openMenu(index, 'none');
          }}
        >
          {menu.label}(<span className="menu-key">{menu.key}</span>)
        </button>
      ))}
      <UpdatePill />
      {open && current && topRect && (
        <Positioned className="menu-popup glass-strong" request={{ at: 'below', rect: topRect, gap: 4 }}>
          <EntryList
            entries={current.items}
            hot={open.hot}
            keyboard={keyboard && open.sub === null}
            onHover={(hot) => {
              setKeyboard(false);
              stopAim();
              const item = current.items[hot];
              const apply = () => setOpen((was) => was && { ...was, hot, sub: enabledSub(item) ? -1 : null });
              const popups = document.querySelectorAll('.menu-popup');
              const sub = open.sub !== null && hot !== open.hot ? popups[1]?.getBoundingClientRect() : undefined;
              const onRight = !!sub && sub.left >= (popups[0]?.getBoundingClientRect().left ?? 0);
              if (sub && aimsAtSubmenu(moves.current, sub, onRight)) aimTimer.current = setTimeout(apply, AIM_WAIT_MS);
              else apply();
            }}
            onRun={(item, hot) => {
              if (enabledSub(item)) setOpen((was) => was && { ...was, hot, sub: nextEnabled(item.submenu, -1, 1) });
              else run(item);
            }}
            rowRef={(index, element) => {
              rows.current[index] = element;
            }}
          />
        </Positioned>
      )}
      {open && subItems && hotRect && (
        <Positioned className="menu-popup glass-strong" request={{ at: 'beside', rect: hotRect, lift: 6 }}>
          <EntryList
            entries={subItems}
            hot={open.sub ?? -1}
            keyboard={keyboard}
            onHover={(sub) => {
              setKeyboard(false);
              stopAim();
              setOpen((was) => was && { ...was, sub });
            }}
            onRun={run}
          />
        </Positioned>
      )}
    </nav>
  );
}
