// The main window's frame: the menu bar in the plain row (the window keeps the system's title
// bar), the page-wide keys, the work area grid (side panel, centre, right
// panel and, on narrow layouts, its tab), the drawer's scrim, the boot error sheet, the
// quick-memo pop-up, the right-click menu and the notice. It starts the page once and takes the splash away when the
// start ends.
import { useEffect } from 'react';
import { getPageStore, usePage } from '../../store';
import { workbenchOf } from '../../lib/workbenchSettings';
import { BootErrorSheet } from './BootErrorSheet';
import { ClassSheets } from './Sheets';
import { ContextMenu, useContextMenus } from '../contextMenus';
import { DropOverlay } from '../frame';
import { useFrameKeys } from '../frame';
import { KeysSheet } from '../frame';
import { MenuBar } from '../frame';
import { PrintView } from '../frame';
import { MemoPopup, useMemoKey } from '../memo';
import { NoticeView } from '../notices';
import { RightPanel } from './RightPanel';
import { ChatView } from '../conversations';
import { RightPanelTab } from './RightPanelTab';
import { SidePanel } from './SidePanel';
import { TrialSheets } from '../trial';
import { AiLogSheet } from '../usage';
import { PreparedDraftSheet } from '../preparedDraft';
import { NeisFillSheet } from '../neisFill';
import { BatchSheet } from '../classRoom';
import { FilesLayer } from '../files';
import { ConsentSheet } from '../pictureReading';
import { ScanReviewSheet, WhoSheet } from '../scans';
import { ReadTextSheet, Viewer } from '../viewer';
import { SearchLayer } from '../search';
import { leaveSplash } from './splash';

export const NARROW_QUERY = '(max-width: 1100px)';
/** With the file viewer open the right panel stays a drawer up to 1,599 px. */
export const VIEWING_NARROW_QUERY = '(max-width: 1599px)';

/** Whether the right panel is a drawer: at 1,100 px and below, and below 1,600 px while the
 *  viewer is open. */
export function panelIsDrawer(viewing: boolean): boolean {
  return window.matchMedia(viewing ? VIEWING_NARROW_QUERY : NARROW_QUERY).matches;
}
function useRootClasses() {
  const lowfx = usePage((s) => workbenchOf(s.settings).lowfx === true);
  useEffect(() => {
    document.documentElement.classList.toggle('lowfx', lowfx);
  }, [lowfx]);
  useEffect(() => {
    const paused = () => document.documentElement.classList.toggle('orbs-paused', document.hidden);
    paused();
    document.addEventListener('visibilitychange', paused);
    return () => document.removeEventListener('visibilitychange', paused);
  }, []);
}

// The right panel is a drawer only on narrow layouts: an open drawer state ends when the window
// becomes wide again, and an action that opens the drawer on a wide window (the record panel at
// a section) leaves it closed, so no scrim covers the page.
function useWideReset() {
  useEffect(() => {
    const queries = [window.matchMedia(NARROW_QUERY), window.matchMedia(VIEWING_NARROW_QUERY)];
    const viewing = () => getPageStore().getState().viewTabs.length > 0;
    const changed = () => {
      if (!panelIsDrawer(viewing())) getPageStore().getState().closePanel();
    };
    for (const query of queries) query.addEventListener('change', changed);
    const stop = getPageStore().subscribe((state, before) => {
      const wide = !panelIsDrawer(state.viewTabs.length > 0);
      if (state.panelOpen && wide && (!before.panelOpen || before.viewTabs.length !== state.viewTabs.length))
        state.closePanel();
    });
    return () => {
      for (const query of queries) query.removeEventListener('change', changed);
      stop();
    };
  }, []);
}

export function Frame() {
  const booted = usePage((s) => s.booted);
  const bootError = usePage((s) => s.bootError);
  const panelHidden = usePage((s) => s.panelHidden);
  const panelOpen = usePage((s) => s.panelOpen);
  const keysOpen = usePage((s) => s.sheet === 'keys');
  const logOpen = usePage((s) => s.sheet === 'ailog');
  const preparedOpen = usePage((s) => s.sheet === 'prepared');
  const neisOpen = usePage((s) => s.sheet === 'neis');
  const batchOpen = usePage((s) => s.sheet === 'batch');
  const readTextOpen = usePage((s) => s.sheet === 'file');
  const consentOpen = usePage((s) => s.sheet === 'consent');
  const scanOpen = usePage((s) => s.sheet === 'scan');
  const viewing = usePage((s) => s.viewTabs.length > 0);
  useRootClasses();
  useWideReset();
  useMemoKey();
  useFrameKeys();
  useContextMenus();

  useEffect(() => {
    void getPageStore().getState().bootPage();
  }, []);
  useEffect(() => {
    if (booted || bootError) void leaveSplash();
  }, [booted, bootError]);

  const grid = ['work', panelHidden ? 'no-panel' : '', viewing ? 'viewing' : '', booted && !bootError ? 'ready' : '']
    .filter(Boolean)
    .join(' ');
  return (
    <>
      <MenuBar />
      {!bootError && (
        <div className={grid}>
          <SidePanel />
          <main className="centre glass" aria-label="대화">
            <ChatView />
          </main>
          <Viewer />
          <aside className={`right-panel glass${panelOpen ? ' open' : ''}`} aria-label="오른쪽 칸">
            <RightPanel />
          </aside>
          <RightPanelTab />
        </div>
      )}
      {panelOpen && !bootError && (
        <div className="scrim drawer-scrim" onClick={() => getPageStore().getState().closePanel()} />
      )}
      {!bootError && <ClassSheets />}
      {bootError && <BootErrorSheet message={bootError} />}
      {!bootError && keysOpen && <KeysSheet />}
      {!bootError && <TrialSheets />}
      {!bootError && logOpen && <AiLogSheet />}
      {!bootError && preparedOpen && <PreparedDraftSheet />}
      {!bootError && neisOpen && <NeisFillSheet />}
      {!bootError && batchOpen && <BatchSheet />}
      {!bootError && readTextOpen && <ReadTextSheet />}
      {!bootError && consentOpen && <ConsentSheet />}
      {!bootError && <WhoSheet />}
      {!bootError && scanOpen && <ScanReviewSheet />}
      {!bootError && <FilesLayer />}
      {!bootError && <SearchLayer />}
      {!bootError && <MemoPopup />}
      {!bootError && <ContextMenu />}
      <PrintView />
      <DropOverlay />
      <NoticeView />
    </>
  );
}
