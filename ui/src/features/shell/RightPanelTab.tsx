// The vertical tab of the right panel on narrow layouts (only while a class is open).
import { getPageStore, usePage } from '../../store';

export function rightTabLabel(view: string, rightTab: string): string {
  if (view === 'room') return '반 현황';
  if (view === 'general' || rightTab === 'shelf') return '보관함';
  return '학교생활기록부';
}

export function RightPanelTab() {
  const label = usePage((s) => rightTabLabel(s.view, s.rightTab));
  const open = usePage((s) => s.panelOpen);
  const hasClass = usePage((s) => s.classId !== null);
  if (!hasClass) return null;
  return (
    <button
      type="button"
      className={`panel-tab${open ? ' open' : ''}`}
      title={`${label} ${open ? '닫기' : '열기'}`}
      aria-expanded={open}
      onClick={() => getPageStore().getState().togglePanel()}
    >
      {label}
    </button>
  );
}
