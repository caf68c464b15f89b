// The page-wide keys and wheel of the main window: the keyboard map (after the input method and
// after every other handler, so a key another part of the page took is left alone), the Escape
// chain, and Ctrl+wheel zoom.
import { useEffect } from 'react';
import { getPageStore } from '../../store';
import { runCommand } from './dispatcher';
import { trackTextFields } from './editCommands';
import { SHEET_KEYS, keyCommand } from './keyMap';
import { findItem } from './menuModel';
import { currentMenus } from './menuState';
import { WheelZoom } from './zoom';

const inList = (target: EventTarget | null) =>
  target instanceof Element && target.closest('select, [role="listbox"]') !== null;

/** Runs a mapped command as the keyboard does: a disabled item shows its reason (not for the
 *  student steps) and does nothing else. */
export function runMappedCommand(id: string): void {
  const item = findItem(currentMenus(true), id);
  if (!item) return;
  if (item.disabled) {
    if (typeof item.disabled === 'string' && id !== 'next' && id !== 'prev')
      getPageStore().getState().notify(item.disabled);
    return;
  }
  runCommand(id);
}

// Closes the first open thing: the right-click menu, the memo pop-up, the narrow right panel,
// the sheet.
function escapeChain(): boolean {
  const state = getPageStore().getState();
  if (state.ctxMenu) state.closeContextMenu();
  else if (state.memoOpen) state.closeMemo();
  else if (state.panelOpen) state.closePanel();
  else if (state.sheet) state.closeSheet();
  else return false;
  return true;
}

// Escape on the page body, the composer or a plain button stops the open conversation's AI work
// when nothing else is open (the model menu and a draft being edited take Escape first).
function stopsWork(target: EventTarget | null): boolean {
  const state = getPageStore().getState();
  const key = state.shownKey();
  if (!key || !state.busy[key] || state.editingDraft) return false;
  if (!(target instanceof Element) || target === document.body || target === document.documentElement) return true;
  if (target.closest('[role="menu"], [role="listbox"], [role="dialog"], select')) return false;
  return target.matches('.composer-field, button');
}

function onKey(event: KeyboardEvent) {
  if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return;
  const id = keyCommand(event);
  if (id) {
    if ((id === 'next' || id === 'prev') && inList(event.target)) return;
    event.preventDefault();
    const state = getPageStore().getState();
    if (state.memoOpen || state.ctxMenu) return;
    if (state.sheet !== null && !SHEET_KEYS.has(id)) return;
    runMappedCommand(id);
    return;
  }
  const plain = !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey;
  if (event.key !== 'Escape' || !plain) return;
  if (escapeChain()) event.preventDefault();
  else if (stopsWork(event.target)) {
    event.preventDefault();
    void getPageStore().getState().stopWork();
  }
}

export function useFrameKeys(): void {
  useEffect(() => {
    const wheel = new WheelZoom();
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      // The file viewer zooms its file with the wheel itself.
      if (event.target instanceof Element && event.target.closest('[data-viewer]')) return;
      const state = getPageStore().getState();
      if (state.memoOpen || state.ctxMenu) return;
      event.preventDefault();
      const step = wheel.feed({ deltaY: event.deltaY, deltaMode: event.deltaMode, time: event.timeStamp });
      if (step !== 0) void state.zoomBy(step);
    };
    const stopTracking = trackTextFields();
    window.addEventListener('keydown', onKey);
    // Before anything else sees it: a wheel that closes the right-click menu zooms nothing.
    window.addEventListener('wheel', onWheel, { passive: false, capture: true });
    return () => {
      stopTracking();
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('wheel', onWheel, { capture: true });
    };
  }, []);
}
