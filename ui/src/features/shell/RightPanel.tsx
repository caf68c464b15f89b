// The right panel's frame: in a general conversation only the files shelf ("보관함"); otherwise
// the tabs "학교생활기록부" (in the room view "반 현황") and "보관함", the record tab holding the
// selected student's record panel, the shelf tab the files shelf.
import { getPageStore, usePage } from '../../store';
import { selectSelectedStudent } from '../classes';
import { RecordPanel } from '../record';
import { ClassStatus } from '../classRoom';
import { Shelf } from '../files';

function Heading({ text }: { text: string }) {
  return (
    <header className="record-head">
      <h2 className="record-title">{text}</h2>
    </header>
  );
}

export function RightPanel() {
  const view = usePage((s) => s.view);
  const tab = usePage((s) => s.rightTab);
  const student = usePage((s) => (s.view === 'student' ? selectSelectedStudent(s) : null));
  const hasClass = usePage((s) => s.classId !== null);
  const narrow = usePage((s) => s.panelOpen);
  if (view === 'general')
    return (
      <div className="right-body">
        <Heading text="보관함" />
        <Shelf />
      </div>
    );
  if (!hasClass) return null;
  const recordLabel = view === 'room' ? '반 현황' : '학교생활기록부';
  const choose = (rightTab: 'record' | 'shelf') => getPageStore().getState().chooseRightTab(rightTab);
  return (
    <div className="right-body">
      <div className="right-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'record'}
          className="right-tab"
          onClick={() => choose('record')}
        >
          {recordLabel}
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'shelf'}
          className="right-tab"
          onClick={() => choose('shelf')}
        >
          보관함
        </button>
      </div>
      {tab === 'shelf' ? (
        <Shelf />
      ) : view === 'room' ? (
        <ClassStatus narrow={narrow} />
      ) : student ? (
        <RecordPanel key={student.id} student={student} />
      ) : (
        <Heading text={recordLabel} />
      )}
    </div>
  );
}
