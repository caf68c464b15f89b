// The start of the memo window's page: the root marked "memo-window" (a plain background, no
// wall and no splash), the page's own context menu refused outside inputs and text areas, the
// window's store, its first load, and a fresh start each time the window is called up (on its
// focus and on "memo:shown").
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import type { KeyValueStorage } from '../../lib/pageStorage';
import { MemoWindow } from './MemoWindow';
import { createMemoWindowStore, type MemoClient } from './memoWindowStore';

function refuseContextMenu(event: MouseEvent) {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
  event.preventDefault();
}

export function startMemoWindow(root: HTMLElement, client: MemoClient, storage: KeyValueStorage | null): void {
  document.documentElement.classList.add('memo-window');
  document.getElementById('boot')?.remove();
  document.addEventListener('contextmenu', refuseContextMenu);
  const store = createMemoWindowStore({ client, storage, now: () => Date.now() });
  client.onMemoShown(() => void store.getState().shown());
  // The window is focused the moment it is called up, before any key reaches it; the event from
  // the core may come later, or be missed while the page's event stream reconnects.
  window.addEventListener('focus', () => void store.getState().focused());
  void store.getState().load(null);
  createRoot(root).render(
    <StrictMode>
      <MemoWindow store={store} />
    </StrictMode>,
  );
}
