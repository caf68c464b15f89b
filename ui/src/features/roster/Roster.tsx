// The roster in the side panel: the open class's students in the chosen order, each with its
// number, writing level and progress ring; F2 renames a student in place.
import { useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { getPageStore, usePage } from '../../store';
import { ProgressRing, RingCard } from '../../ui/ProgressRing';
import { rosterInOrder } from '../classes';
import { selectOpenClass } from '../classes';
import { RemoveStudentDialog, RosterAddRow, StudentRenameField } from './RosterEdits';
import { rosterRows } from './rosterRows';
import { StudentThreads } from '../conversations';
import { recordLintContext } from '../../lib/recordView';
import { ringCardSpot, type CardSpot } from '../../ui/ringGeometry';

// The ring card of a row, shown while its ring is pointed at or the row has keyboard focus: a
// tooltip beside the list, so it never lies over another row.
function cardSpot(row: Element, sectionCount: number): CardSpot {
  const list = row.closest('.roster-rows') ?? row;
  return ringCardSpot(row.getBoundingClientRect(), list.getBoundingClientRect(), sectionCount, innerHeight);
}

export function Roster() {
  const { students, drafts, sections, selectedId, view, order, busy, studentChats, edit, rules, settings } = usePage(
    useShallow((s) => ({
      students: s.students,
      drafts: s.drafts,
      sections: s.sections,
      selectedId: s.selectedStudentId,
      view: s.view,
      order: s.rosterOrder,
      busy: s.busy,
      studentChats: s.studentChats,
      edit: s.rosterEdit,
      rules: s.lintRules,
      settings: s.settings,
    })),
  );
  const cls = usePage(selectOpenClass);
  const [card, setCard] = useState<{ id: string; spot: CardSpot } | null>(null);
  const hideCard = (id: string) => setCard((shown) => (shown?.id === id ? null : shown));
  const rows = useMemo(
    () =>
      cls
        ? rosterRows(cls, rosterInOrder(students, order), drafts, sections, {
            rules,
            context: recordLintContext(settings, cls),
          })
        : [],
    [cls, students, order, drafts, sections, rules, settings],
  );
  if (!cls) return null;
  const store = getPageStore();
  return (
    <section className="roster" aria-label="명단" data-ctx="roster">
      <div className="roster-head">
        <span className="roster-title">학생 {students.length}</span>
        <span className="roster-order" role="group" aria-label="명단 순서">
          {(['no', 'name'] as const).map((value) => (
            <button
              key={value}
              type="button"
              className={`link small${order === value ? ' on' : ''}`}
              aria-pressed={order === value}
              onClick={() => store.getState().setRosterOrder(value)}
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
          const key = studentChats[row.id];
          const editing = edit?.studentId === row.id ? edit.mode : null;
          return (
            <li key={row.id}>
              {editing === 'rename' ? (
                <StudentRenameField studentId={row.id} number={row.number} name={row.name} />
              ) : (
                <button
                  type="button"
                  className={`student-row${view === 'student' && selectedId === row.id ? ' current' : ''}`}
                  aria-current={view === 'student' && selectedId === row.id ? 'true' : undefined}
                  data-ctx="student"
                  data-student-id={row.id}
                  onClick={() => void store.getState().selectStudent(row.id)}
                  onFocus={(e) => {
                    if (e.currentTarget.matches(':focus-visible')) {
                      setCard({ id: row.id, spot: cardSpot(e.currentTarget, row.sections.length) });
                    }
                  }}
                  onBlur={() => hideCard(row.id)}
                  onKeyDown={(e) => {
                    if (e.key === 'F2') {
                      e.preventDefault();
                      store.getState().startStudentRename(row.id);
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
                  <ProgressRing
                    sections={row.sections}
                    busy={Boolean(key && busy[key])}
                    onHover={(ring) => {
                      const rowButton = ring?.closest('.student-row');
                      if (rowButton) setCard({ id: row.id, spot: cardSpot(rowButton, row.sections.length) });
                      else hideCard(row.id);
                    }}
                  />
                </button>
              )}
              {editing === 'remove' && <RemoveStudentDialog studentId={row.id} name={row.name} />}
              <StudentThreads studentId={row.id} current={view === 'student' && selectedId === row.id} />
            </li>
          );
        })}
      </ul>
      {edit?.mode === 'add' && <RosterAddRow mixed={cls.kind !== 'homeroom'} />}
      {card && rows.some((row) => row.id === card.id) && (
        <RingCard sections={rows.find((row) => row.id === card.id)!.sections} spot={card.spot} />
      )}
    </section>
  );
}
