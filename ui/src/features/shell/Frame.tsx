// The main window's frame: the plain menu row, the work area grid (side panel, centre, right
// panel and, on narrow layouts, its tab), the drawer's scrim, the boot error sheet, the
// quick-memo pop-up and the notice. It starts the page once and takes the splash away when the
// start ends.
import { useEffect } from 'react';
import { getPageStore, usePage } from '../../store';
import { workbenchOf } from '../../lib/workbenchSettings';
import { BootErrorSheet } from './BootErrorSheet';
import { ClassSheets } from './Sheets';
import { MemoPopup, useMemoKey } from '../memo/MemoPopup';
import { NoticeView } from '../notices/NoticeView';
import { RightPanel } from './RightPanel';
import { RightPanelTab } from './RightPanelTab';
import { SidePanel } from './SidePanel';
import { leaveSplash } from './splash';

export const NARROW_QUERY = '(max-width: 1100px)';
const MENU_NAMES = ['파일(F)', '편집(E)', '보기(V)', '학급(C)', '도구(T)', '도움말(H)'];

// Until the menus are in the page, the menu bar is a plain row of their names.
function MenuRow() {
  return (
    <nav className="menu-row" aria-label="메뉴">
      {MENU_NAMES.map((name) => (
        <span key={name} className="menu-top">
          {name}
        </span>
      ))}
    </nav>
  );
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

// An open drawer state ends when the window becomes wide again.
function useWideReset() {
  useEffect(() => {
    const narrow = window.matchMedia(NARROW_QUERY);
    const changed = () => {
      if (!narrow.matches) getPageStore().getState().closePanel();
    };
    narrow.addEventListener('change', changed);
    return () => narrow.removeEventListener('change', changed);
  }, []);
}

export function Frame() {
  const booted = usePage((s) => s.booted);
  const bootError = usePage((s) => s.bootError);
  const panelHidden = usePage((s) => s.panelHidden);
  const panelOpen = usePage((s) => s.panelOpen);
  useRootClasses();
  useWideReset();
  useMemoKey();

  useEffect(() => {
    void getPageStore().getState().bootPage();
  }, []);
  useEffect(() => {
    if (booted || bootError) void leaveSplash();
  }, [booted, bootError]);

  const grid = ['work', panelHidden ? 'no-panel' : '', booted && !bootError ? 'ready' : ''].filter(Boolean).join(' ');
  return (
    <>
      <MenuRow />
      {!bootError && (
        <div className={grid}>
          <SidePanel />
          <main className="centre glass" aria-label="대화" />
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
      {!bootError && <MemoPopup />}
      <NoticeView />
    </>
  );
}
