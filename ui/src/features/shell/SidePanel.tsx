// The left column: brand and trial badge, the class picker, the new-conversation and class-room
// buttons, the conversation list filters, the pinned and class-room conversations, the roster with
// its order switch and progress rings, the general conversations, and the footer links with the
// AI status pill.
import { workbenchOf } from '../../lib/workbenchSettings';
import { getPageStore, usePage } from '../../store';
import { PowerMark } from '../../ui/PowerMark';
import { ClassPicker } from '../classes';
import { StatusPill } from '../connection';
import { Roster } from '../roster';
import { FoundThreads, GeneralThreads, ListFilters, PinnedAndRooms } from '../conversations';
import { filterActive } from '../conversations';

function Brand() {
  const trial = usePage((s) => s.app?.trial === true);
  return (
    <div className="brand">
      <span className="brand-badge">
        <PowerMark size={24} />
      </span>
      <span className="brand-name">미르담</span>
      {trial && (
        <button
          type="button"
          className="trial-badge"
          title="체험 모드: 지어낸 자료예요. 눌러서 실제 자료로 돌아가거나 처음으로 되돌려요."
          onClick={() => getPageStore().getState().openSheet('trial')}
        >
          체험
        </button>
      )}
    </div>
  );
}

function Footer() {
  const shortcut = usePage((s) => (s.settings ? workbenchOf(s.settings).memoShortcut : ''));
  const store = getPageStore();
  return (
    <footer className="side-foot">
      <button type="button" className="link memo-link" onClick={() => store.getState().openMemo()}>
        3초 메모{shortcut && <kbd className="keycap">{shortcut}</kbd>}
      </button>
      <button type="button" className="link" onClick={() => store.getState().openSheet('settings')}>
        설정
      </button>
      <button type="button" className="link" onClick={() => store.getState().openSheet('guide')}>
        안내
      </button>
      <StatusPill />
    </footer>
  );
}

function RoomButton() {
  const store = getPageStore();
  const current = usePage((s) => s.view === 'room');
  const hasClass = usePage((s) => s.classId !== null);
  // The dot: a running batch or class-room job, or an exchange in the room conversation.
  const working = usePage(
    (s) => s.batch?.running === true || Boolean(s.jobRunning) || (s.roomChat !== null && Boolean(s.busy[s.roomChat])),
  );
  return (
    <button
      type="button"
      className={`room-button${current ? ' current' : ''}`}
      aria-current={current ? 'true' : undefined}
      disabled={!hasClass}
      onClick={() => void store.getState().openRoom()}
    >
      <span className="room-title">반 전체</span>
      <span className="room-sub">여러 학생을 한 번에 시키기</span>
      {working && (
        <span className="work-dot" title="작업 중">
          <span className="sr-only">작업 중</span>
        </span>
      )}
    </button>
  );
}

function SideBody() {
  const filtered = usePage((s) => filterActive(s.listFilter));
  if (filtered) return <FoundThreads />;
  return (
    <>
      <PinnedAndRooms />
      <Roster />
      <GeneralThreads />
    </>
  );
}

export function SidePanel() {
  const store = getPageStore();
  return (
    <aside className="side glass" aria-label="반과 학생">
      <Brand />
      <ClassPicker />
      <div className="side-actions">
        <button
          type="button"
          className="btn new-chat"
          title="학생·반 없이 무엇이든 시키는 대화"
          onClick={() => void store.getState().newThread('general')}
        >
          새 대화
        </button>
        <RoomButton />
      </div>
      <ListFilters />
      <div className="side-body">
        <SideBody />
      </div>
      <Footer />
    </aside>
  );
}
