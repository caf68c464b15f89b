// The left column: brand and trial badge, the class picker, the new-conversation and class-room
// buttons, the roster with its order switch and progress rings, and the footer links.
import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { rosterInOrder } from '../classes/classData';
import { workbenchOf } from '../../lib/workbenchSettings';
import { classDisplayLabel, classPickerEntries, NEW_CLASS_VALUE } from '../classes/classEntries';
import { ListPicker } from '../../ui/ListPicker';
import { PowerMark } from '../../ui/PowerMark';
import { ProgressRing } from '../../ui/ProgressRing';
import { rosterRows } from '../roster/rosterRows';
import {
  ClassRenameField, RemoveStudentDialog, RosterAddRow, StudentRenameField, startClassRename, startStudentRename,
} from '../roster/RosterEdits';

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

function ClassPicker() {
  const { classes, classBans, classId, renameOf } = usePage(
    useShallow((s) => ({ classes: s.classes, classBans: s.classBans, classId: s.classId, renameOf: s.renameOf })),
  );
  const entries = useMemo(() => classPickerEntries(classes, classBans), [classes, classBans]);
  if (classes.length === 0) return null;
  const open = classes.find((cls) => cls.id === classId);
  const onPick = (value: string) => {
    const store = getPageStore().getState();
    if (value === NEW_CLASS_VALUE) {
      const kind = classes.some((cls) => cls.kind === 'homeroom') ? 'subject' : 'homeroom';
      store.openSheet('onboard', { onb: { step: 'class', reconnect: true, kind } });
      return;
    }
    void store.openClass(value);
  };
  if (renameOf?.kind === 'class' && renameOf.id === classId) {
    return (
      <div className="class-picker">
        <ClassRenameField classId={renameOf.id} />
      </div>
    );
  }
  return (
    <div
      className="class-picker"
      onKeyDown={(e) => {
        if (e.key === 'F2' && classId) {
          e.preventDefault();
          startClassRename(classId);
        }
      }}
    >
      <ListPicker
        label="반 고르기"
        value={classId}
        display={open ? classDisplayLabel(open, classBans) : undefined}
        entries={entries}
        onPick={onPick}
      />
    </div>
  );
}

function Roster() {
  const { classes, classId, students, drafts, sections, currentId, view, order, busy, active, edit } = usePage(
    useShallow((s) => ({
      classes: s.classes,
      classId: s.classId,
      students: s.students,
      drafts: s.drafts,
      sections: s.sections,
      currentId: s.currentId,
      view: s.view,
      order: s.rosterSort,
      busy: s.busy,
      active: s.active,
      edit: s.rosterEdit,
    })),
  );
  const cls = classes.find((c) => c.id === classId);
  const rows = useMemo(
    () => (cls ? rosterRows(cls, rosterInOrder(students, order), drafts, sections) : []),
    [cls, students, order, drafts, sections],
  );
  if (!cls) return null;
  const store = getPageStore();
  return (
    <section className="roster" aria-label="명단">
      <div className="roster-head">
        <span className="roster-title">학생 {students.length}</span>
        <span className="roster-order" role="group" aria-label="명단 순서">
          {(['no', 'name'] as const).map((value) => (
            <button
              key={value}
              type="button"
              className={`link small${order === value ? ' on' : ''}`}
              aria-pressed={order === value}
              onClick={() => store.setState({ rosterSort: value })}
            >
              {value === 'no' ? '번호 순' : '이름 순'}
            </button>
          ))}
        </span>
        <button
          type="button"
          className="link small"
          onClick={() => store.getState().openSheet('settings', { settingsFocus: 'roster' })}
        >
          명단 붙이기
        </button>
      </div>
      <ul className="roster-rows">
        {rows.map((row) => {
          const key = active[row.id];
          const editing = edit?.studentId === row.id ? edit.mode : null;
          return (
            <li key={row.id}>
              {editing === 'rename' ? (
                <StudentRenameField studentId={row.id} number={row.number} name={row.name} />
              ) : (
              <button
                type="button"
                className={`student-row${view === 'student' && currentId === row.id ? ' current' : ''}`}
                aria-current={view === 'student' && currentId === row.id ? 'true' : undefined}
                data-student-id={row.id}
                onClick={() => void store.getState().selectStudent(row.id)}
                onKeyDown={(e) => {
                  if (e.key === 'F2') {
                    e.preventDefault();
                    startStudentRename(row.id);
                  }
                }}
              >
                <span className="student-no">{row.number}</span>
                <span className="student-name">{row.name}</span>
                {row.level && (
                  <span className="level-tag" title="글 수준">
                    {row.level}
                  </span>
                )}
                <ProgressRing sections={row.sections} busy={Boolean(key && busy[key])} />
              </button>
              )}
              {editing === 'remove' && <RemoveStudentDialog studentId={row.id} name={row.name} />}
            </li>
          );
        })}
      </ul>
      {edit?.mode === 'add' && <RosterAddRow mixed={cls.kind !== 'homeroom'} />}
    </section>
  );
}

function Footer() {
  const shortcut = usePage((s) => (s.settings ? workbenchOf(s.settings).memoShortcut : ''));
  const store = getPageStore();
  return (
    <footer className="side-foot">
      <button type="button" className="link" onClick={() => store.setState({ memoOpen: true })}>
        3초 메모{shortcut && <kbd className="keycap">{shortcut}</kbd>}
      </button>
      <button type="button" className="link" onClick={() => store.getState().openSheet('settings')}>
        설정
      </button>
      <button type="button" className="link" onClick={() => store.getState().openSheet('guide')}>
        안내
      </button>
    </footer>
  );
}

export function SidePanel() {
  return (
    <aside className="side glass" aria-label="반과 학생">
      <Brand />
      <ClassPicker />
      <div className="side-actions">
        {/* Both open their views once the conversation and class-room work is in the page. */}
        <button type="button" className="btn new-chat" title="학생·반 없이 무엇이든 시키는 대화" disabled>
          새 대화
        </button>
        <button type="button" className="room-button" disabled>
          <span className="room-title">반 전체</span>
          <span className="room-sub">여러 학생을 한 번에 시키기</span>
        </button>
      </div>
      <div className="side-body">
        <Roster />
      </div>
      <Footer />
    </aside>
  );
}
