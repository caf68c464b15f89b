// The composer's model button "{provider} · {model}" and the menu it opens above itself, aligned
// to its right edge: the provider's mark and name, "자동", the model families (a family of several
// versions opens a side list beside its row) and the thinking depth. The menu takes the focus;
// the keys are modelMenu's; a press outside menu and button, a resize or a lost window focus
// closes it. Picks run through the dispatcher, which saves them and says what was chosen.
import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { usePage } from '../../store';
import type { PlacementRequest } from '../../ui/placement';
import { usePopupPlace } from '../../ui/usePopupPlace';
import { currentChoice } from '../connection';
import { baseUrlOf, modelButtonLabel, providerMark } from '../connection';
import { ProviderMark } from '../connection';
import { providerLabel } from '../connection';
import { runCommand } from '../frame';
import { EntryList } from '../frame';
import type { MenuItem } from '../frame';
import { menuModels } from '../frame';
import { firstHot, hasSide, menuKey, modelMenuEntries, type MenuCursor } from './modelMenu';

const MENU_GAP = 8;
const SIDE_GAP = 6;
const SIDE_LIFT = 6;

function Popup(props: {
  request: PlacementRequest;
  className: string;
  label: string;
  boxRef?: RefObject<HTMLDivElement | null>;
  onShown?: () => void;
  onKeyDown?: (event: KeyboardEvent) => void;
  children: ReactNode;
}) {
  const own = useRef<HTMLDivElement>(null);
  const box = props.boxRef ?? own;
  const place = usePopupPlace(props.request, box);
  const shown = place !== null;
  const onShown = props.onShown;
  useEffect(() => {
    if (shown) onShown?.();
  }, [shown, onShown]);
  return (
    <div
      ref={box}
      className={props.className}
      role="menu"
      aria-label={props.label}
      tabIndex={props.onKeyDown ? -1 : undefined}
      style={place ? { ...place, visibility: 'visible' } : { left: 0, top: 0, visibility: 'hidden' }}
      onKeyDown={props.onKeyDown}
    >
      {props.children}
    </div>
  );
}

export function ModelButton() {
  const settings = usePage((s) => s.settings);
  const providers = usePage((s) => s.providers);
  const { provider, choice } = currentChoice({ settings, providers });
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  }, []);
  return (
    <>
      <button
        ref={button}
        type="button"
        className="btn small ghost model-button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {modelButtonLabel(provider, choice, settings)}
      </button>
      {open && createPortal(<ModelMenu provider={provider} button={button} close={close} />, document.body)}
    </>
  );
}

function ModelMenu(props: {
  provider: string;
  button: RefObject<HTMLButtonElement | null>;
  close: (refocus: boolean) => void;
}) {
  const { close } = props;
  const settings = usePage((s) => s.settings);
  const providers = usePage((s) => s.providers);
  const entries = useMemo(() => modelMenuEntries(menuModels({ settings, providers })), [settings, providers]);
  const [cursor, setCursor] = useState<MenuCursor>(() => ({ hot: firstHot(entries), sub: null }));
  const [keyboard, setKeyboard] = useState(true);
  const box = useRef<HTMLDivElement>(null);
  const side = useRef<HTMLDivElement>(null);
  const rows = useRef<Array<HTMLDivElement | null>>([]);

  useEffect(() => {
    const inside = (target: EventTarget | null) =>
      target instanceof Node &&
      [box.current, side.current, props.button.current].some((element) => element?.contains(target) === true);
    const onPress = (event: MouseEvent) => {
      if (!inside(event.target)) close(false);
    };
    const onLeave = () => close(false);
    document.addEventListener('mousedown', onPress, true);
    window.addEventListener('resize', onLeave);
    window.addEventListener('blur', onLeave);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('resize', onLeave);
      window.removeEventListener('blur', onLeave);
    };
  }, [close, props.button]);

  const run = (item: MenuItem) => {
    if (item.disabled || item.submenu) return;
    close(true);
    runCommand(item.id);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    const result = menuKey(entries, cursor, event.key);
    // Keys meant for the menu go no further (the page's shortcuts stay quiet while it is open).
    event.stopPropagation();
    if (!result) return;
    event.preventDefault();
    setKeyboard(true);
    if ('run' in result) run(result.run);
    else if ('close' in result) close(true);
    else setCursor(result.cursor);
  };

  const rect = props.button.current?.getBoundingClientRect();
  const row = entries[cursor.hot];
  const sideRect = cursor.sub !== null && hasSide(row) ? rows.current[cursor.hot]?.getBoundingClientRect() : undefined;
  const focusBox = useCallback(() => box.current?.focus(), []);
  if (!rect) return null;
  return (
    <>
      <Popup
        request={{ at: 'above', rect, gap: MENU_GAP, align: 'end' }}
        className="menu-popup glass-strong model-menu"
        label="모델"
        boxRef={box}
        onShown={focusBox}
        onKeyDown={onKeyDown}
      >
        <div className="model-menu-head">
          <ProviderMark mark={providerMark(props.provider, baseUrlOf(settings))} />
          <span>{providerLabel(props.provider)}</span>
        </div>
        <EntryList
          entries={entries}
          hot={cursor.hot}
          keyboard={keyboard && cursor.sub === null}
          onHover={(hot) => {
            setKeyboard(false);
            setCursor({ hot, sub: hasSide(entries[hot]) ? -1 : null });
          }}
          onRun={(item, hot) => {
            if (hasSide(item)) setCursor({ hot, sub: -1 });
            else run(item);
          }}
          rowRef={(index, element) => {
            rows.current[index] = element;
          }}
        />
      </Popup>
      {sideRect && hasSide(row) && (
        <Popup
          request={{ at: 'beside', rect: sideRect, gap: SIDE_GAP, lift: SIDE_LIFT }}
          className="menu-popup glass-strong model-side"
          label={row.label}
          boxRef={side}
        >
          <EntryList
            entries={row.submenu}
            hot={cursor.sub ?? -1}
            keyboard={keyboard}
            onHover={(sub) => {
              setKeyboard(false);
              setCursor({ hot: cursor.hot, sub });
            }}
            onRun={run}
          />
        </Popup>
      )}
    </>
  );
}
